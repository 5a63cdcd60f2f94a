/*
 * Derives the edit menu's visible and enabled flags from a plain description of the shown pane,
 * its selection and the loop clipboard, so the rules can be tested without widgets. Each flag is a
 * boolean expression of the input, and no state is kept between calls.
 */
#include "views/seditmenurules.h"

stEditMenuState editMenuState(const stEditMenuInput& input)
{
    const bool hasSelection = input.selectedRows > 0;
    const bool device = input.shown == STableView::E_CONTENT_DEVICE_INTERNAL ||
                        input.shown == STableView::E_CONTENT_DEVICE_EXTERNAL;
    const bool library = input.shown == STableView::E_CONTENT_LIBRARY;
    // Library loops pasted onto the library would only copy what is there.
    const bool libraryOntoLibrary = library && (input.clipboardSource == STableView::E_CONTENT_LIBRARY ||
                                                input.clipboardSource == STableView::E_CONTENT_LOOPLIST);

    stEditMenuState state;
    state.newLoopListVisible = input.singleView;
    state.duplicateLoopListVisible = input.singleView && input.shown == STableView::E_CONTENT_LOOPLIST;
    state.deleteEnabled = hasSelection;
    state.copyEnabled = hasSelection;
    // The pedal's slots stay where they are.
    state.cutEnabled = hasSelection && !device;
    // Paste needs a current row to paste at and a non-empty clipboard. It is refused when library
    // or LoopList loops would land on the library.
    state.pasteEnabled = input.hasCurrentRow && !input.clipboardEmpty && !libraryOntoLibrary;
    state.addToLibraryVisible = library;
    state.exportVisible = library;
    state.exportEnabled = library && hasSelection;
    state.synchronizeVisible = device;
    state.deviceDetailsVisible = device;
    // A loop without length has nothing to convert.
    state.convertEnabled = library && input.selectedRows == 1 && input.selectedLength != QLatin1String("00:00.000");
    state.shapeEnabled = hasSelection && (library || input.shown == STableView::E_CONTENT_LOOPLIST);
    return state;
}
