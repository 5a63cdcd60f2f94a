#pragma once

#include "device/stdevicedata.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlRecord>
#include <QString>

#include <functional>

class QAction;
class QVBoxLayout;
class QWidget;
class SDeviceNode;

// The connected pedal's part of the resource view: its node, reading and
// mirroring its memories when it is detected, and copying a LoopList onto it.
// It asks the questions and shows the answers; the work is src/sync's.
class SDeviceSection : public QObject
{
    Q_OBJECT
public:
    // Nodes go into layout (as children of its parent widget); dialogParent gives
    // the window the dialogs belong to when they open.
    SDeviceSection(QVBoxLayout* layout, std::function<QWidget*()> dialogParent, QObject* parent = nullptr);
    ~SDeviceSection() override;

    SDeviceNode* node() const { return m_node.data(); }
    bool isPresent() const { return m_present; }
    // The error text of the last LoopList copy (empty when it all went well).
    QString lastCopyError() const { return m_lastCopyError; }
    // The error of mirroring the memories at the last detection (empty when it all went well).
    QString lastMirrorError() const { return m_lastMirrorError; }

    // Shows the pedal's node (nodeAdded) and reads and mirrors both memories under
    // a progress dialog. False when the pedal went away meanwhile (its rows go too).
    bool show(const stDeviceData& device);
    // Takes the node, and with it the pedal's rows, away (nodeRemoved first).
    void remove();

    // Mirroring a memory failed while the pedal was read (the first failure is kept).
    void noteMirrorError(const QString& error);
    // Asks the questions, copies a LoopList onto a memory of the pedal, shows
    // that memory and sums up what was written, deleted and what failed.
    bool sendLoopList(int loopListId, bool internal);

    // "Refresh Device" in the node's own menu; enabled while the pedal is there.
    QAction* refreshAction() const { return m_refreshAction; }
    // The window's pedal commands the device node's context menu offers after Refresh.
    void setNodeActions(const QList<QAction*>& actions) { m_nodeActions = actions; }
    // The question asked before a copy (exposed for tests).
    static QString copyQuestion(const QString& loopListName, const QString& modelName, bool internal, int loops,
                                int pedalLoops, int replaced, int deleted, int added, bool known);
    // How many loops each memory holds, for the window's notices.
    QString loopsSummary() const;

Q_SIGNALS:
    void nodeAdded(SDeviceNode* node);
    void nodeRemoved(SDeviceNode* node);
    // A copy onto the pedal ended (whatever it achieved): what is shown may have changed.
    void copyEnded();
    // The user asked to read the pedal again.
    void refreshRequested();

private:
    QVBoxLayout* m_layout;
    std::function<QWidget*()> m_dialogParent;
    QPointer<SDeviceNode> m_node;
    bool m_present = false;
    QString m_lastCopyError;
    QString m_lastMirrorError;
    QAction* m_refreshAction = nullptr;
    QList<QAction*> m_nodeActions;
};
