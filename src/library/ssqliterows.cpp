/*
 * Runs one SELECT through SQLite's C API and caches its rows. start prepares the statement and
 * reads a first page, and fetch reads further pages. Each value becomes one fixed-size cell in
 * m_cells; text and blob bytes are appended to m_bytes and found again by offset and size. While
 * rows remain, the statement is registered in SOpenStatements so releaseAll can finalize it before
 * the connection closes; SQLITE_DONE or an error finalizes and unregisters it at once. value
 * builds QVariants only on demand, and rowOf keeps a lazily grown index over one integer column.
 */
#include "library/ssqliterows.h"

#include "library/sopenstatements.h"
#include "library/ssqlitestatement.h"

#include <QSqlDriver>

#include <sqlite3.h>


SSqliteRows::SSqliteRows() = default;

SSqliteRows::~SSqliteRows()
{
    finish();
}

void SSqliteRows::clear()
{
    // Finishing first unregisters the statement before the cells it fills are dropped;
    // shrink_to_fit hands back the memory of a large earlier result.
    finish();
    m_cells.clear();
    m_cells.shrink_to_fit();
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    m_rows = 0;
    m_columns = 0;
    m_error = QSqlError();
    m_keyRows.clear();
    m_keyColumn = -1;
    m_keyedRows = 0;
}

void SSqliteRows::finish()
{
    // The early return makes finish harmless to repeat: the destructor, clear, fail, fetch and
    // releaseAll may all reach it.
    if (!m_stmt)
        return;
    SOpenStatements<SSqliteRows>::remove(this);
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
}

void SSqliteRows::fail(const QString& text)
{
    // Message and code are taken before finish, because finalizing may replace the connection's
    // error state; without a connection the code is -1.
    const QString driverText = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
    const int code = m_db ? sqlite3_errcode(m_db) : -1;
    finish();
    m_error = QSqlError(text, driverText, QSqlError::StatementError, QString::number(code));
}

void SSqliteRows::releaseAll(const QSqlDatabase& db)
{
    // The cached SSqliteStatement objects go first, then every unfinished SSqliteRows on the same
    // handle.
    SSqliteStatement::releaseAll(db);
    sqlite3* handle = SSqliteStatement::connectionOf(db);
    if (!handle)
        return;
    // The rows read so far stay; the rest can no longer be read.
    for (SSqliteRows* rows : SOpenStatements<SSqliteRows>::on(handle))
        rows->finish();
}

bool SSqliteRows::start(const QSqlDatabase& db, const QString& statement, int firstRows)
{
    clear();
    m_statement = statement;
    m_db = SSqliteStatement::connectionOf(db);
    if (!m_db) {
        m_error = QSqlError(QStringLiteral("Unable to execute statement"), QStringLiteral("The library is not open"),
                            QSqlError::ConnectionError);
        return false;
    }
    const QByteArray text = statement.toUtf8();
    // On failure the handle is nulled before fail, so fail's finish returns early instead of
    // unregistering a statement that was never added.
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        fail(QStringLiteral("Unable to execute statement"));
        return false;
    }
    if (!m_stmt) {
        // Nothing but white space or a comment: no rows.
        return true;
    }
    SOpenStatements<SSqliteRows>::add(m_db, this);
    m_columns = sqlite3_column_count(m_stmt);
    // With firstRows 0 nothing is read and the statement stays open and registered; the result
    // reports an error from this first fetch.
    fetch(firstRows);
    return !m_error.isValid();
}

int SSqliteRows::fetch(int count)
{
    int read = 0;
    while (m_stmt && read < count) {
        const int step = sqlite3_step(m_stmt);
        // Finalizing on SQLITE_DONE makes atEnd true and stops holding the connection as soon as
        // the last row is read.
        if (step == SQLITE_DONE) {
            finish();
            break;
        }
        if (step != SQLITE_ROW) {
            fail(QStringLiteral("Unable to fetch row"));
            break;
        }
        // Cells are stored row by row, so with 3 columns, row 2 column 1 sits at index 2*3+1 = 7,
        // as cell() expects.
        for (int c = 0; c < m_columns; ++c) {
            Cell cell;
            switch (sqlite3_column_type(m_stmt, c)) {
            case SQLITE_INTEGER:
                cell.type = E_INTEGER;
                cell.integer = sqlite3_column_int64(m_stmt, c);
                break;
            case SQLITE_FLOAT:
                cell.type = E_FLOAT;
                cell.real = sqlite3_column_double(m_stmt, c);
                break;
            case SQLITE_NULL:
                cell.type = E_NULL;
                cell.integer = 0;
                break;
            case SQLITE_BLOB:
            default: {
                // Any type other than integer, float or null is read as text; the size is asked
                // for after the pointer call, so it matches the bytes just returned.
                const bool blob = sqlite3_column_type(m_stmt, c) == SQLITE_BLOB;
                const char* bytes = blob ? static_cast<const char*>(sqlite3_column_blob(m_stmt, c))
                                         : reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, c));
                const int size = sqlite3_column_bytes(m_stmt, c);
                cell.type = blob ? E_BLOB : E_TEXT;
                // Offsets rather than pointers are kept, so later appends that reallocate m_bytes
                // leave earlier cells valid; a zero-length value gets size 0 and adds no bytes.
                cell.offset = m_bytes.size();
                cell.size = quint32(qMax(0, size));
                if (bytes && size > 0)
                    m_bytes.append(bytes, size_t(size));
                break;
            }
            }
            m_cells.push_back(cell);
        }
        ++m_rows;
        ++read;
    }
    return read;
}

const SSqliteRows::Cell* SSqliteRows::cell(int row, int column) const
{
    // Out-of-range positions give nullptr, which isNull reports as null and text and value as
    // empty.
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return nullptr;
    return &m_cells[size_t(row) * size_t(m_columns) + size_t(column)];
}

int SSqliteRows::rowOf(int column, qint64 key) const
{
    if (column < 0 || column >= m_columns)
        return -1;
    // Asking for another column drops the index, so alternating columns rebuilds it each time.
    if (column != m_keyColumn) {
        m_keyRows.clear();
        m_keyColumn = column;
        m_keyedRows = 0;
    }
    // Only rows read since the last call are indexed. The first row holding a key wins, so
    // duplicates resolve to the earliest row, and non-integer cells are skipped: a text "5" is not
    // found by key 5.
    for (; m_keyedRows < m_rows; ++m_keyedRows) {
        const Cell* at = cell(m_keyedRows, column);
        if (at->type == E_INTEGER && !m_keyRows.contains(at->integer))
            m_keyRows.insert(at->integer, m_keyedRows);
    }
    return m_keyRows.value(key, -1);
}

bool SSqliteRows::isNull(int row, int column) const
{
    const Cell* at = cell(row, column);
    return !at || at->type == E_NULL;
}

QByteArrayView SSqliteRows::text(int row, int column) const
{
    const Cell* at = cell(row, column);
    if (!at || at->type != E_TEXT)
        return QByteArrayView();
    // The view points into m_bytes and can dangle after the next fetch or clear.
    return QByteArrayView(m_bytes.data() + at->offset, qsizetype(at->size));
}

QVariant SSqliteRows::value(int row, int column) const
{
    const Cell* at = cell(row, column);
    if (!at)
        return QVariant();
    switch (at->type) {
    case E_INTEGER:
        return QVariant(qlonglong(at->integer));
    case E_FLOAT:
        return QVariant(at->real);
    case E_TEXT:
        return QVariant(QString::fromUtf8(m_bytes.data() + at->offset, qsizetype(at->size)));
    case E_BLOB:
        return QVariant(QByteArray(m_bytes.data() + at->offset, qsizetype(at->size)));
    case E_NULL:
    default:
        // A SQL NULL gives a typed but null QString variant, unlike the invalid QVariant returned
        // for a position out of range.
        return QVariant(QMetaType::fromType<QString>());
    }
}
