#pragma once

#include "library/stableview.h"

#include <QString>

// What the edit commands depend on: the source shown in the current pane, its
// selection and the loop clipboard.
struct stEditMenuInput
{
    STableView::E_CONTENTTYPE shown = STableView::E_CONTENT_NONE;
    bool singleView = true;
    int selectedRows = 0;
    bool hasCurrentRow = false;
    bool clipboardEmpty = true;
    STableView::E_CONTENTTYPE clipboardSource = STableView::E_CONTENT_NONE;
    // Length text of the one selected row (empty unless exactly one row is selected).
    QString selectedLength;
};

// Which commands are shown and which may be used.
struct stEditMenuState
{
    bool newLoopListVisible = false;
    bool duplicateLoopListVisible = false;
    bool deleteEnabled = false;
    bool copyEnabled = false;
    bool cutEnabled = false;
    bool pasteEnabled = false;
    bool addToLibraryVisible = false;
    bool exportVisible = false;
    bool exportEnabled = false;
    bool synchronizeVisible = false;
    bool deviceDetailsVisible = false;
    bool convertEnabled = false;
    // Level to Loudness and Fit to Tempo: any selection of library or LoopList loops.
    bool shapeEnabled = false;

    bool operator==(const stEditMenuState&) const = default;
};

// The rules of the edit commands, without widgets.
stEditMenuState editMenuState(const stEditMenuInput& input);
