#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace {

// One iconv conversion descriptor for the duration of a call; code page 936 goes by two names
// depending on the C library build, so both are tried.
class IconvHandle {
  public:
    IconvHandle(const char* to, const char* from) {
        m_cd = iconv_open(to, from);
        if (m_cd == reinterpret_cast<iconv_t>(-1) && std::strcmp(from, "CP936") == 0)
            m_cd = iconv_open(to, "GBK");
        if (m_cd == reinterpret_cast<iconv_t>(-1) && std::strcmp(to, "CP936") == 0)
            m_cd = iconv_open("GBK", from);
    }
    ~IconvHandle() {
        if (ok()) iconv_close(m_cd);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

  private:
    iconv_t m_cd;
};

bool IsGbkLeadByte(unsigned char b) {
    return b >= 0x81 && b <= 0xFE;
}

}  // namespace

QByteArray ToCodePage936(const QString& text, qsizetype maxBytes) {
    QByteArray out;
    IconvHandle cd("CP936", "UTF-8");
    if (!cd.ok()) {
        // Without a converter only ASCII is safe to pass on.
        for (QChar c : text) out.append(c.unicode() < 0x80 ? char(c.unicode()) : '?');
    } else {
        out.reserve(text.size() * 2 + 4);
        // Convert one character at a time so that an unconvertible one is replaced alone.
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype len = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
            QByteArray utf8 = text.mid(i, len).toUtf8();
            char buf[8];
            char* in = utf8.data();
            size_t inLeft = size_t(utf8.size());
            char* o = buf;
            size_t outLeft = sizeof buf;
            if (iconv(cd.get(), &in, &inLeft, &o, &outLeft) == size_t(-1)) {
                iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
                out.append('?');
            } else {
                out.append(buf, qsizetype(o - buf));
            }
            i += len;
        }
    }
    if (maxBytes >= 0 && out.size() > maxBytes) {
        // Walk character boundaries so the cut never splits a double-byte character.
        qsizetype keep = 0;
        for (qsizetype i = 0; i < out.size();) {
            const qsizetype step = (IsGbkLeadByte(uchar(out[i])) && i + 1 < out.size()) ? 2 : 1;
            if (i + step > maxBytes) break;
            i += step;
            keep = i;
        }
        out.truncate(keep);
    }
    return out;
}

QString FromCodePage936(const char* bytes, qsizetype length) {
    const void* zero = std::memchr(bytes, 0, size_t(length));
    if (zero) length = static_cast<const char*>(zero) - bytes;
    QString result;
    IconvHandle cd("UTF-8", "CP936");
    if (!cd.ok()) {
        for (qsizetype i = 0; i < length; ++i)
            result.append(uchar(bytes[i]) < 0x80 ? QChar(uchar(bytes[i])) : QChar(0xFFFD));
        return result;
    }
    QByteArray utf8;
    utf8.reserve(length * 3);
    char buf[16];
    for (qsizetype i = 0; i < length;) {
        const unsigned char lead = uchar(bytes[i]);
        qsizetype len = 1;
        if (IsGbkLeadByte(lead)) {
            if (i + 1 >= length) break;  // half a character at the end of the field
            len = 2;
        }
        char* in = const_cast<char*>(bytes + i);
        size_t inLeft = size_t(len);
        char* o = buf;
        size_t outLeft = sizeof buf;
        if (iconv(cd.get(), &in, &inLeft, &o, &outLeft) == size_t(-1)) {
            iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
            utf8.append("\xEF\xBF\xBD");
            // A bad trail byte may begin the next character; only skip the lead.
            i += 1;
            continue;
        }
        utf8.append(buf, qsizetype(o - buf));
        i += len;
    }
    return QString::fromUtf8(utf8);
}
