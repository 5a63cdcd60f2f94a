#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// An element where the targets document allows another.
class XmlParseException : public std::exception
{
public:
    explicit XmlParseException(const QString& message);
    const char* what() const noexcept override;
    QString message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_utf8;
};
