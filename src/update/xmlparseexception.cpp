/*
 * Holds the message twice: as text for message() and as UTF-8 bytes for what().
 */
#include "update/xmlparseexception.h"

XmlParseException::XmlParseException(const QString& message) : m_message(message), m_utf8(message.toUtf8()) {}

const char* XmlParseException::what() const noexcept
{
    return m_utf8.constData();
}
