// SPDX-License-Identifier: GPL-3.0-or-later
#include "strictjson.h"

#include <QJsonArray>
#include <QJsonObject>

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <vector>

namespace strictjson {

namespace {

// Builds the value from the reader's events, one container per level; refuses a key that its object
// already holds, and levels past kMaxDepth.
class Builder {
public:
    bool Null() { return add(QJsonValue(QJsonValue::Null)); }
    bool Bool(bool b) { return add(QJsonValue(b)); }
    bool Int(int i) { return add(QJsonValue(i)); }
    bool Uint(unsigned u) { return add(QJsonValue(qint64(u))); }
    bool Int64(int64_t i) { return add(QJsonValue(qint64(i))); }
    bool Uint64(uint64_t u) { return add(QJsonValue(double(u))); }
    bool Double(double d) { return add(QJsonValue(d)); }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
    bool String(const char* text, rapidjson::SizeType length, bool)
    {
        return utf8(text, length) && add(QJsonValue(QString::fromUtf8(text, int(length))));
    }
    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        if (!utf8(text, length))
            return false;
        Level& level = m_levels.back();
        level.key = QString::fromUtf8(text, int(length));
        if (level.object.contains(level.key)) {
            m_failure = Failure::Kind::DuplicateKey;
            m_duplicate = level.key;
            return false;
        }
        return true;
    }
    bool StartObject() { return open(true); }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(false); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    // The reader checks the bytes it reads, not what a \u escape makes: an escape of a lone low
    // surrogate comes out as the three bytes of a UTF-16 half (ED B0..BF xx), which no UTF-8 text holds
    // and which would be read as U+FFFD.
    bool utf8(const char* text, rapidjson::SizeType length)
    {
        for (rapidjson::SizeType i = 0; i + 1 < length; ++i) {
            if (quint8(text[i]) == 0xED && quint8(text[i + 1]) >= 0xA0) {
                m_failure = Failure::Kind::Syntax;
                m_message = QStringLiteral("a \\u escape of half a character, not UTF-8");
                return false;
            }
        }
        return true;
    }

    QJsonValue result() const { return m_result; }
    QString message() const { return m_message; }
    Failure::Kind failure() const { return m_failure; }
    QString duplicate() const { return m_duplicate; }

    // The element of the outermost array being read, from 1; 0 outside any array.
    int row() const
    {
        for (const Level& level : m_levels) {
            if (!level.isObject)
                return level.array.size() + 1;
        }
        return 0;
    }

private:
    struct Level {
        bool isObject = false;
        QJsonObject object;
        QJsonArray array;
        QString key;
    };

    bool open(bool isObject)
    {
        if (int(m_levels.size()) >= kMaxDepth) {
            m_failure = Failure::Kind::TooDeep;
            return false;
        }
        m_levels.push_back(Level{isObject, {}, {}, {}});
        return true;
    }
    bool close()
    {
        Level level = std::move(m_levels.back());
        m_levels.pop_back();
        return add(level.isObject ? QJsonValue(level.object) : QJsonValue(level.array));
    }
    bool add(const QJsonValue& value)
    {
        if (m_levels.empty()) {
            m_result = value;
            return true;
        }
        Level& level = m_levels.back();
        if (level.isObject)
            level.object.insert(level.key, value);
        else
            level.array.append(value);
        return true;
    }

    std::vector<Level> m_levels;
    QJsonValue m_result;
    Failure::Kind m_failure = Failure::Kind::None;
    QString m_duplicate;
    QString m_message;
};

} // namespace

bool parse(const QByteArray& bytes, QJsonValue& value, Failure& failure)
{
    failure = Failure();
    // A UTF-8 byte order mark, as some editors write, is passed over.
    rapidjson::MemoryStream memory(bytes.constData(), size_t(bytes.size()));
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(memory);
    Builder builder;
    rapidjson::Reader reader;
    // Iterative: nesting costs no stack. Validating: a string must be UTF-8 to be read at all.
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
    const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, builder);
    if (!result.IsError() && memory.Tell() == size_t(bytes.size())) {
        value = builder.result();
        return true;
    }
    if (!result.IsError()) {
        // The stream reads a NUL as its end: whatever follows one is refused, never left unread.
        failure.kind = Failure::Kind::Syntax;
        failure.offset = qint64(memory.Tell());
        failure.line = 1 + int(bytes.left(int(failure.offset)).count('\n'));
        failure.message = QStringLiteral("a NUL byte outside a string");
        return false;
    }
    failure.offset = qint64(result.Offset());
    failure.line = 1 + int(bytes.left(int(failure.offset)).count('\n'));
    failure.row = builder.row();
    failure.kind = builder.failure() == Failure::Kind::None ? Failure::Kind::Syntax : builder.failure();
    switch (failure.kind) {
    case Failure::Kind::DuplicateKey:
        failure.key = builder.duplicate();
        failure.message = QStringLiteral("a key given twice");
        break;
    case Failure::Kind::TooDeep:
        failure.message = QStringLiteral("nested deeper than %1 levels").arg(kMaxDepth);
        break;
    case Failure::Kind::Syntax:
    case Failure::Kind::None:
        failure.message = builder.message().isEmpty() ? QString::fromUtf8(rapidjson::GetParseError_En(result.Code()))
                                                      : builder.message();
        break;
    }
    return false;
}

} // namespace strictjson
