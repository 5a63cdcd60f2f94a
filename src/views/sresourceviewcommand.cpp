/*
 * Wraps each LoopList edit from the resource view in a step on the undo stack and replays it
 * forward or backward through the view's own slots. install gives the view an edit handler that
 * pushes one new step per edit, and run dispatches on the edit's kind. Add and delete mirror each
 * other through create and remove; a duplicate asks the view for a copy and removes it on undo; a
 * rename swaps the old and new names. remove keeps the LoopList's id, name, position and valid
 * rows in the edit so that create can rebuild it, and any failure text is left in m_failure for
 * failureText.
 */
#include "views/sresourceviewcommand.h"

#include "core/slog.h"
#include "library/slooprecord.h"
#include "library/slooplistrepository.h"
#include "views/slooplist.h"

#include <QUndoStack>

namespace {
// The undo stack's label for each kind; an unknown kind gets the same label as E_ADD.
QString stepText(int kind)
{
    switch (kind) {
    case stLoopListEdit::E_RENAME:
        return QObject::tr("Rename LoopList");
    case stLoopListEdit::E_DELETE:
        return QObject::tr("Delete LoopList");
    case stLoopListEdit::E_DUPLICATE:
        return QObject::tr("Duplicate LoopList");
    default:
        return QObject::tr("New LoopList");
    }
}
} // namespace

SResourceViewCommand::SResourceViewCommand(SResourceView* view, const stLoopListEdit& edit)
    : SUndoStep(stepText(edit.kind)), m_view(view), m_edit(edit), m_list(edit.loopList)
{
    if (view)
        setWindow(view->window());
}

SResourceViewCommand::~SResourceViewCommand()
{
    // A LoopList this step took away (and can no longer bring back) goes with it.
    for (SLoopList* list : {m_list.data(), m_duplicate.data()}) {
        // A LoopList still shown, or the library entry, belongs to the view and is left alone.
        if (list && m_view && !m_view->loopLists().contains(list) && list != m_view->libraryEntry())
            list->deleteLater();
    }
}

void SResourceViewCommand::install(QUndoStack* stack, SResourceView* view)
{
    // Both pointers are guarded because the handler can outlive either object; only the view is
    // checked before a step is made.
    QPointer<QUndoStack> guarded(stack);
    QPointer<SResourceView> target(view);
    if (!view)
        return;
    view->setEditHandler([guarded, target](const stLoopListEdit& edit) {
        if (target)
            SUndoStep::push(guarded, new SResourceViewCommand(target, edit));
    });
}

SLoopList* SResourceViewCommand::loopList() const
{
    return m_edit.kind == stLoopListEdit::E_DUPLICATE ? m_duplicate.data() : m_list.data();
}

bool SResourceViewCommand::run(bool forward, bool first)
{
    SLOG_SCOPE();
    // Cleared so that a message from an earlier run does not outlive a later one.
    m_failure.clear();
    if (!m_view)
        return false;
    switch (m_edit.kind) {
    case stLoopListEdit::E_ADD:
        return forward ? create(first) : remove(m_list);
    case stLoopListEdit::E_DELETE:
        return forward ? remove(m_list) : create(false);
    case stLoopListEdit::E_DUPLICATE:
        if (forward) {
            // On a redo the copy from the first run is handed back for the view to reuse; a null
            // result converts to false.
            m_duplicate = m_view->onClickedDuplicateLoopList(m_list, m_duplicate);
            return m_duplicate;
        }
        return remove(m_duplicate);
    case stLoopListEdit::E_RENAME:
        return forward ? rename(m_edit.oldName, m_edit.name) : rename(m_edit.name, m_edit.oldName);
    default:
        return false;
    }
}

// Makes the LoopList (again) with its id, name, place and loops.
bool SResourceViewCommand::create(bool first)
{
    // Saved so that a failed creation gives the colour back and the next LoopList takes it.
    const int nextColor = SLoopList::nextColorIndex();
    SLoopList* list = m_view->createEmptyLoopList(m_list, m_index, m_edit.name, m_edit.id);
    if (!list)
        return false;
    if (!m_view->createLoopListWithRecords(list, m_edit.records)) {
        m_view->onClickedRemoveLoopList(list);
        // A non-null m_list is a widget kept from an earlier removal, so only a freshly made one
        // is deleted.
        if (!m_list)
            list->deleteLater();
        SLoopList::setNextColorIndex(nextColor);
        m_failure = QObject::tr("The LoopList '%1' could not be created.").arg(m_edit.name);
        return false;
    }
    m_list = list;
    m_edit.id = list->id();
    if (first)
        m_view->postCreateLooplist(list); // a new LoopList asks for its name
    else
        m_view->onLoopListMousePressed(list);
    return true;
}

// Takes the LoopList away, keeping what it holds for bringing it back.
bool SResourceViewCommand::remove(SLoopList* list)
{
    if (!list)
        return false;
    const bool duplicate = list == m_duplicate;
    bool read = false;
    // The rows are read before anything is removed, so a failed read leaves the LoopList in place;
    // read reports success apart from the list, because an empty list is valid.
    const QList<QSqlRecord> loops = SLoopListRepository::slotRows(list->id(), &read);
    if (!read)
        return false;
    const int index = m_view->onClickedRemoveLoopList(list);
    if (index < 0)
        return false;
    // A duplicate's removal leaves m_edit as it was, because a redo rebuilds the copy from m_list.
    if (!duplicate) {
        m_index = index;
        m_edit.id = list->id();
        m_edit.name = list->name();
        m_edit.records.clear();
        for (const QSqlRecord& row : loops) {
            // Only rows whose IsValid column holds true text come back on a restore.
            if (SLoopRecord::isTrueText(row.value(LoopColumn::IsValid)))
                m_edit.records << row;
        }
    }
    return true;
}

bool SResourceViewCommand::rename(const QString& from, const QString& to)
{
    // If the widget is gone, the stored id finds the LoopList again.
    SLoopList* list = m_list ? m_list.data() : m_view->loopListById(m_edit.id);
    if (!list)
        return false;
    const QString stored = SLoopListRepository::name(list->id());
    // For example, after A is renamed to B and then to C outside the stack, an undo finds C
    // instead of B and refuses.
    if (stored != from) {
        m_failure = QObject::tr("The LoopList was renamed to '%1' in the meantime; it keeps that name.").arg(stored);
        return false;
    }
    return m_view->renameLoopList(list, to);
}

QString SResourceViewCommand::failureText(bool forward, bool first) const
{
    Q_UNUSED(forward)
    Q_UNUSED(first)
    // The resource view tells its own failures.
    return m_failure;
}
