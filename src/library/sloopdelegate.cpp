/*
 * Draws and edits the loops table: the rating column is painted as a star image and set by
 * clicking it, the genre column is edited with a fixed combo box, and the name column with a
 * validated line edit. Which column is which comes from the SSqlTableModel member functions passed
 * to isColumn, so the columns can move without this code changing. Images are loaded through
 * QPixmapCache, keyed by resource path.
 */
#include "library/sloopdelegate.h"

#include "library/ssqltablemodel.h"
#include "library/stableview.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QRegularExpressionValidator>

namespace {
QPixmap image(const QString& path)
{
    // A path that fails to load is cached as a null pixmap, which paint treats as nothing to draw.
    QPixmap pixmap;
    if (!QPixmapCache::find(path, &pixmap)) {
        pixmap.load(path);
        QPixmapCache::insert(path, pixmap);
    }
    return pixmap;
}

const QString kStarEmptySlot = QStringLiteral(":/images/Content/star_db.png");
const QString kStarOne = QStringLiteral(":/images/Content/star_nn.png");
const QString kStarRating = QStringLiteral(":/images/Content/star_r%1.png");

// Whether the index is in the loops model's column of that name (the model says which).
bool isColumn(const QModelIndex& index, int (SSqlTableModel::*column)() const)
{
    const auto* model = qobject_cast<const SSqlTableModel*>(index.model());
    // Gives false for an invalid index or a model that is not an SSqlTableModel.
    return index.isValid() && model && index.column() == (model->*column)();
}

bool isRatingColumn(const QModelIndex& index)
{
    return isColumn(index, &SSqlTableModel::ratingColumn);
}

QSqlRecord recordOf(const QModelIndex& index)
{
    // For any other model the record is empty, so paint treats the row as neither library nor
    // valid.
    if (auto* model = qobject_cast<const QSqlTableModel*>(index.model()))
        return model->record(index.row());
    return QSqlRecord();
}
} // namespace

const QString SLoopDelegate::namePattern =
    QStringLiteral("^[A-Za-z0-9 ~`!@#\\$%\\^&()\\[\\]\\{\\}\\-_,.;]{0,30}$");

SLoopDelegate::SLoopDelegate(STableView* view) : QItemDelegate(view), m_view(view) {}

const QStringList& SLoopDelegate::genres()
{
    // The order here is the combo's order, and item 0 is the fallback for an unknown genre.
    static const QStringList list {
        QStringLiteral("Unspecified"), QStringLiteral("Alternative"), QStringLiteral("Blues"),
        QStringLiteral("Country"),     QStringLiteral("Folk"),        QStringLiteral("Funk"),
        QStringLiteral("Fusion"),      QStringLiteral("Hip Hop"),     QStringLiteral("Jazz"),
        QStringLiteral("Latin"),       QStringLiteral("Metal"),       QStringLiteral("New Age"),
        QStringLiteral("Rock"),        QStringLiteral("Pop"),         QStringLiteral("R&B"),
        QStringLiteral("Techno"),
    };
    return list;
}

int SLoopDelegate::ratingForClick(int dx, int starWidth)
{
    if (starWidth <= 0)
        return 0;
    // Rounds to the nearest star edge: with 20-pixel stars, dx 29 gives (10+29)/20 = 1 and dx 31
    // gives 41/20 = 2; the result is kept within 0..5.
    return qBound(0, (starWidth / 2 + dx) / starWidth, 5);
}

void SLoopDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    // Focus is cleared so no focus frame is drawn over the cell.
    opt.state &= ~QStyle::State_HasFocus;
    if (!isRatingColumn(index)) {
        QItemDelegate::paint(painter, opt, index);
        return;
    }
    if (opt.state & QStyle::State_Selected) {
        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                                : QPalette::Inactive;
        // The base paint is skipped for this column, so the selection background is filled by
        // hand.
        painter->fillRect(opt.rect, opt.palette.brush(group, QPalette::Highlight));
    }
    const QSqlRecord row = recordOf(index);
    // A row that is neither in the library nor valid is an empty slot and gets its own image
    // instead of stars.
    const bool emptySlot = !SSqlTableModel::isLibraryRow(row) && !SSqlTableModel::isValidRow(row);
    const QPixmap stars = emptySlot ? image(kStarEmptySlot)
                                    : image(kStarRating.arg(qBound(0, index.data(Qt::DisplayRole).toInt(), 5)));
    if (stars.isNull())
        return;
    const int y = opt.rect.top() + opt.rect.height() / 2 - stars.height() / 2;
    painter->drawPixmap(opt.rect.left(), y, stars);
}

QSize SLoopDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize();
}

bool SLoopDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonPress && isRatingColumn(index)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int x = mouse->position().toPoint().x();
        const int left = option.rect.left();
        if (mouse->button() == Qt::LeftButton && x > left && x < left + image(kStarRating.arg(0)).width()) {
            // Clicks count only inside the width of the zero-star image, measured from the cell's
            // left edge, and the offset is divided by the width of one star.
            const int rating = ratingForClick(x - left, image(kStarOne).width());
            model->setData(index, rating, Qt::EditRole);
            if (auto* table = qobject_cast<QSqlTableModel*>(model))
                table->selectRow(index.row());
        }
    }
    // The event still reaches the base delegate after a rating click.
    return QItemDelegate::editorEvent(event, model, option, index);
}

QWidget* SLoopDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    if (isColumn(index, &SSqlTableModel::genreColumn)) {
        auto* combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("SLoopDelegateComboBoxGenre"));
        combo->setFrame(false);
        combo->addItems(genres());
        // Sixteen rows show the whole genre list without scrolling.
        combo->setMaxVisibleItems(16);
        return combo;
    }
    if (isColumn(index, &SSqlTableModel::nameColumn)) {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(QStringLiteral("SLoopDelegateLineEditName"));
        // The validator is parented to the edit, so it goes when the editor does; names are
        // limited to 30 characters from the pattern's set.
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(namePattern), edit));
        return edit;
    }
    return QItemDelegate::createEditor(parent, option, index);
}

void SLoopDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (isColumn(index, &SSqlTableModel::genreColumn)) {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            const int item = combo->findText(index.data(Qt::DisplayRole).toString(),
                                             Qt::MatchExactly | Qt::MatchCaseSensitive);
            // A stored genre not in the list shows as item 0.
            combo->setCurrentIndex(item < 0 ? 0 : item);
            return;
        }
    }
    QItemDelegate::setEditorData(editor, index);
}

void SLoopDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (isColumn(index, &SSqlTableModel::genreColumn)) {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            model->setData(index, combo->currentText(), Qt::EditRole);
            return;
        }
    }
    if (isColumn(index, &SSqlTableModel::nameColumn)) {
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            // A loop always has a name.
            if (!edit->text().isEmpty())
                model->setData(index, edit->text(), Qt::EditRole);
            return;
        }
    }
    QItemDelegate::setModelData(editor, model, index);
}
