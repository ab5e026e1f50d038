/*
 * Turns one SQL-like statement into a Statement in a single pass. Scanner cuts the text into
 * tokens whose text is a view into the input. Parser reads them one token ahead by recursive
 * descent, one method per grammar rule, and writes the kind, table, columns and values into the
 * Statement as it goes. Names and values therefore point into the caller's text, which must
 * outlive the Statement. Only those holding doubled "]]" or "''" get an unescaped copy stored in
 * the Statement itself. The first failure stops parsing and leaves one error text.
 */
#include "export/workbook/statement_parser.h"

#include <algorithm>
#include <array>

#include "export/workbook/workbook_errors.h"

namespace workbook {
namespace {

enum class TokenKind { kEnd, kWord, kBracketed, kString, kPunct, kBad };

// at is where the token starts, used for error texts; escaped says the text still holds doubled
// "]]" or "''".
struct Token {
    TokenKind kind = TokenKind::kEnd;
    QStringView text;
    qsizetype at = 0;
    bool escaped = false;
};

enum CharClass : quint8 { kWordChar, kSpace, kSeparator };

// The class of every ASCII character: the scanner looks at each character of tens of thousands
// of statements.
constexpr std::array<quint8, 128> kAsciiClasses = [] {
    // Zero means kWordChar, so every ASCII character not listed, '=', '*', '.', '-', ':' and '$'
    // among them, belongs to words: "-1.5e3" and "Sheet1$A1:B2" each scan as one word.
    std::array<quint8, 128> classes{};
    for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'}) classes[size_t(c)] = kSpace;
    // '"' and '`' only ever make one-character punctuation tokens, which no rule accepts, so
    // double-quoted names are refused.
    for (const char c : {'(', ')', '[', ']', ',', ';', '\'', '"', '`'})
        classes[size_t(c)] = kSeparator;
    return classes;
}();

CharClass ClassOf(QChar c) {
    if (c.unicode() < 128) return CharClass(kAsciiClasses[c.unicode()]);
    // Outside ASCII only Unicode spaces separate; every other character, letters of any script
    // included, is a word character.
    return c.isSpace() ? kSpace : kWordChar;
}

bool IsSeparator(QChar c) {
    return ClassOf(c) != kWordChar;
}

bool IsLetter(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

bool IsDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A cell reference as a range names it: one to three letters, then digits ("IV65536").
qsizetype CellLength(QStringView text) {
    // At most three letters: "ABCD1" stops after "ABC", finds 'D' is no digit and gives 0.
    qsizetype i = 0;
    while (i < text.size() && i < 3 && IsLetter(text[i])) ++i;
    if (i == 0) return 0;
    const qsizetype letters = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i > letters ? i : 0;
}

bool IsRange(QStringView text) {
    const qsizetype first = CellLength(text);
    if (first == 0) return false;
    // A single cell such as "A1" counts as a range too.
    if (first == text.size()) return true;
    if (text[first] != QLatin1Char(':')) return false;
    const QStringView second = text.mid(first + 1);
    return CellLength(second) == second.size();
}

// Reads tokens straight into the caller's token: a token returned by value costs more here
// than the scanning, as the copy's wide loads wait for its narrow stores.
class Scanner {
  public:
    explicit Scanner(QStringView text) : m_text(text) {}

    // The caller's token is overwritten field by field, so escaped is reset here and at is set
    // before any branch.
    void Next(Token& token) {
        while (m_at < m_text.size() && ClassOf(m_text[m_at]) == kSpace) ++m_at;
        token.at = m_at;
        token.escaped = false;
        if (m_at >= m_text.size()) {
            token.kind = TokenKind::kEnd;
            token.text = QStringView();
            return;
        }
        const QChar c = m_text[m_at];
        if (c == QLatin1Char('\'')) return ScanString(token);
        if (c == QLatin1Char('[')) {
            // "]]" is a ']' of the name; the first single ']' closes it.
            qsizetype close = m_text.indexOf(QLatin1Char(']'), m_at + 1);
            // For "[a]]b]" the first ']' is followed by another, so the search goes on to the last
            // one; the name's text is "a]]b" and the token is marked escaped.
            while (close >= 0 && close + 1 < m_text.size() &&
                   m_text[close + 1] == QLatin1Char(']')) {
                token.escaped = true;
                close = m_text.indexOf(QLatin1Char(']'), close + 2);
            }
            if (close < 0) {
                token.kind = TokenKind::kBad;
                m_error = errors::Syntax(u"a '[' without its ']'.");
                return;
            }
            Set(token, TokenKind::kBracketed, m_at + 1, close);
            m_at = close + 1;
            return;
        }
        if (IsSeparator(c)) {
            Set(token, TokenKind::kPunct, m_at, m_at + 1);
            ++m_at;
            return;
        }
        // Anything else runs to the next separator, so "SELECT *" gives the word "*".
        const qsizetype start = m_at;
        while (m_at < m_text.size() && !IsSeparator(m_text[m_at])) ++m_at;
        Set(token, TokenKind::kWord, start, m_at);
    }

    // What remains from a position on, for error texts.
    QStringView From(qsizetype at) const { return m_text.mid(at).left(24); }
    const QString& Error() const { return m_error; }

  private:
    void Set(Token& token, TokenKind kind, qsizetype begin, qsizetype end) const {
        token.kind = kind;
        token.text = QStringView(m_text.data() + begin, end - begin);
    }

    void ScanString(Token& token) {
        const qsizetype start = ++m_at;
        for (;;) {
            const qsizetype quote = m_text.indexOf(QLatin1Char('\''), m_at);
            if (quote < 0) break;
            // A doubled quote stays in the text as "''" and marks the token escaped; Value undoes
            // it.
            if (quote + 1 < m_text.size() && m_text[quote + 1] == QLatin1Char('\'')) {
                token.escaped = true;
                m_at = quote + 2;
                continue;
            }
            Set(token, TokenKind::kString, start, quote);
            m_at = quote + 1;
            return;
        }
        // Moving to the end makes the next scan return kEnd.
        m_at = m_text.size();
        token.kind = TokenKind::kBad;
        m_error = errors::Unterminated();
    }

    QStringView m_text;
    qsizetype m_at = 0;
    QString m_error;
};

class Parser {
  public:
    // Reads the first token, so Parse starts on the statement's first word.
    Parser(QStringView text, Statement* out) : m_scanner(text), m_out(out) { Advance(); }

    bool Parse() {
        if (IsKeyword(u"CREATE")) return ParseCreate();
        if (IsKeyword(u"DROP")) return ParseDrop();
        if (IsKeyword(u"INSERT")) return ParseInsert();
        if (IsKeyword(u"SELECT")) return ParseSelect();
        return Fail(u"CREATE TABLE, DROP TABLE, INSERT INTO or SELECT");
    }

    const QString& Error() const { return m_error; }

  private:
    void Advance() { m_scanner.Next(m_token); }

    // keyword in upper case; ASCII letters compared without case, cheaper than Qt's folding.
    bool IsKeyword(QStringView keyword) const {
        if (m_token.kind != TokenKind::kWord || m_token.text.size() != keyword.size()) return false;
        for (qsizetype i = 0; i < keyword.size(); ++i) {
            const char16_t c = m_token.text[i].unicode();
            // Only lower-case ASCII is folded, so keyword must be upper case: "create" and
            // "Create" match CREATE, while "[CREATE]" is bracketed and never a keyword.
            if ((c >= u'a' && c <= u'z' ? c - 32 : c) != keyword[i].unicode()) return false;
        }
        return true;
    }

    bool IsPunct(char c) const {
        return m_token.kind == TokenKind::kPunct && m_token.text[0] == QLatin1Char(c);
    }

    bool Fail(QStringView expected) {
        // A bad token already carries the scanner's more exact reason.
        if (m_token.kind == TokenKind::kBad) {
            m_error = m_scanner.Error();
        } else if (m_token.kind == TokenKind::kEnd) {
            m_error = errors::Syntax(QStringLiteral("expected %1 at the end.").arg(expected));
        } else {
            m_error = errors::Syntax(
                QStringLiteral("expected %1 at '%2'.").arg(expected, m_scanner.From(m_token.at)));
        }
        return false;
    }

    bool Keyword(QStringView word) {
        if (!IsKeyword(word)) return Fail(word);
        Advance();
        return true;
    }

    bool Punct(char c) {
        if (!IsPunct(c)) return Fail(QStringLiteral("'%1'").arg(QLatin1Char(c)));
        Advance();
        return true;
    }

    bool Name(QStringView what, QStringView* name) {
        // Empty brackets "[]" give an empty name and are refused.
        if ((m_token.kind != TokenKind::kWord && m_token.kind != TokenKind::kBracketed) ||
            m_token.text.isEmpty())
            return Fail(what);
        *name = m_token.text;
        if (m_token.kind == TokenKind::kBracketed && m_token.escaped) {
            // The unescaped copy is kept in the Statement, and name is pointed at it.
            QString& unescaped = m_out->unescapedNames.emplace_back(m_token.text.toString());
            unescaped.replace(QLatin1String("]]"), QLatin1String("]"));
            *name = unescaped;
        }
        Advance();
        return true;
    }

    bool TableName() {
        QStringView name;
        if (!Name(u"a table name", &name)) return false;
        // A trailing "$" or "$range" is cut, so "Sheet1$" and "Sheet1$A1:C10" both name Sheet1.
        m_out->table = SheetNameOf(name);
        return true;
    }

    bool End() {
        // One ';' may end the statement; anything after it is an error.
        if (IsPunct(';')) Advance();
        if (m_token.kind != TokenKind::kEnd) return Fail(u"the end of the statement");
        return true;
    }

    // name type, or name type(size): every column holds text whatever its type says.
    bool ColumnDefinition() {
        QStringView name;
        if (!Name(u"a column name", &name)) return false;
        m_out->columns.push_back(name);
        // The type may be any word, "VARCHAR" or "FOO" alike.
        if (m_token.kind != TokenKind::kWord) return Fail(u"a column type");
        Advance();
        // One size only: "VARCHAR(255)" passes, but "DECIMAL(10,2)" fails wanting ')' at the ','.
        if (IsPunct('(')) {
            Advance();
            if (m_token.kind != TokenKind::kWord ||
                !std::all_of(m_token.text.begin(), m_token.text.end(), IsDigit))
                return Fail(u"a column size");
            Advance();
            if (!Punct(')')) return false;
        }
        return true;
    }

    bool ParseCreate() {
        Advance();
        m_out->kind = Statement::Kind::kCreateTable;
        if (!Keyword(u"TABLE") || !TableName() || !Punct('(')) return false;
        // The comma is consumed only when seen, so a trailing comma before ')' fails in the next
        // ColumnDefinition.
        do {
            if (!ColumnDefinition()) return false;
        } while (IsPunct(',') && (Advance(), true));
        return Punct(')') && End();
    }

    bool ParseDrop() {
        Advance();
        m_out->kind = Statement::Kind::kDropTable;
        return Keyword(u"TABLE") && TableName() && End();
    }

    bool Value() {
        SqlValue value;
        if (m_token.kind == TokenKind::kString) {
            value.text = m_token.text;
            if (m_token.escaped) {
                value.escaped = true;
                value.unescaped = m_token.text.toString();
                value.unescaped.replace(QLatin1String("''"), QLatin1String("'"));
            }
        } else if (IsKeyword(u"NULL")) {
            value.null = true;
        } else if (m_token.kind == TokenKind::kWord && IsNumber(m_token.text)) {
            // The number is kept as written; NULL was tested before this, and any other bare word
            // such as abc is no value.
            value.text = m_token.text;
        } else {
            return Fail(u"a value");
        }
        m_out->values.push_back(std::move(value));
        Advance();
        return true;
    }

    // A plain decimal number: [sign] digits [. digits] [e [sign] digits].
    static bool IsNumber(QStringView text) {
        qsizetype i = 0;
        auto digits = [&] {
            const qsizetype start = i;
            while (i < text.size() && IsDigit(text[i])) ++i;
            return i - start;
        };
        auto sign = [&] {
            if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
                ++i;
        };
        sign();
        // Digits on either side of the point count: "1.", ".5" and "+1e-3" pass, while "." and
        // "1e" do not, and "+-1" fails with no digits after its one sign.
        qsizetype mantissa = digits();
        if (i < text.size() && text[i] == QLatin1Char('.')) {
            ++i;
            mantissa += digits();
        }
        if (mantissa == 0) return false;
        if (i < text.size() && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
            ++i;
            sign();
            if (digits() == 0) return false;
        }
        return i == text.size();
    }

    bool ParseInsert() {
        Advance();
        m_out->kind = Statement::Kind::kInsert;
        if (!Keyword(u"INTO") || !TableName()) return false;
        if (IsPunct('(')) {
            Advance();
            // columnList tells the executor to map values by name instead of by position.
            m_out->columnList = true;
            do {
                QStringView name;
                if (!Name(u"a column name", &name)) return false;
                m_out->columns.push_back(name);
            } while (IsPunct(',') && (Advance(), true));
            if (!Punct(')')) return false;
        }
        if (!Keyword(u"VALUES") || !Punct('(')) return false;
        do {
            if (!Value()) return false;
        } while (IsPunct(',') && (Advance(), true));
        return Punct(')') && End();
    }

    bool ParseSelect() {
        Advance();
        m_out->kind = Statement::Kind::kSelect;
        // '*' is a word character, so it arrives as a word token; only "SELECT * FROM table" is
        // accepted.
        if (m_token.kind != TokenKind::kWord || m_token.text != u"*") return Fail(u"'*'");
        Advance();
        return Keyword(u"FROM") && TableName() && End();
    }

    Scanner m_scanner;
    Statement* m_out;
    Token m_token;
    QString m_error;
};

}  // namespace

QStringView SheetNameOf(QStringView tableName) {
    const qsizetype dollar = tableName.lastIndexOf(QLatin1Char('$'));
    if (dollar < 0) return tableName;
    const QStringView range = tableName.mid(dollar + 1);
    // lastIndexOf finds the last '$', and anything after it that is no cell or range stays part of
    // the name: "a$b" is kept whole.
    return range.isEmpty() || IsRange(range) ? tableName.left(dollar) : tableName;
}

bool ParseStatement(QStringView text, Statement* out, QString* error) {
    // The table, lists and flag are cleared so a Statement can be reused; kind is set by the Parse
    // branch that matches the first keyword.
    out->table = QStringView();
    out->columns.clear();
    out->columnList = false;
    out->values.clear();
    out->unescapedNames.clear();
    Parser parser(text, out);
    if (parser.Parse()) return true;
    if (error) *error = parser.Error();
    return false;
}

}  // namespace workbook
