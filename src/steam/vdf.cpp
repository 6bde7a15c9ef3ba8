/*
 * Turns VDF text, nested quoted keys with values or braced sections, into a tree of pairs and
 * looks keys up in it. Characters become tokens, the parser takes these with one token of
 * look-ahead, calls itself for each section, and has bracketed conditions judged against the
 * caller's platform names. A pair whose condition fails, or whose key the section already holds,
 * is read to its end and then left out. A break in the format sets one flag that ends the parse at
 * every depth: read() hands back what came before it, parse() nothing.
 */
#include "steam/vdf.h"

#include <cstdint>
#include <unordered_map>

namespace steam::vdf {

namespace {

// Folds ASCII letters only, so the result does not depend on the locale as std::tolower's does,
// and the bytes of a UTF-8 character stay as they are.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The value is the unescaped text, or a condition without its brackets. On a broken token, "["
// says that the break lies inside a condition; the parser tells the two breaks apart by it.
struct Token {
    enum Kind { end, text, open, close, condition, broken } kind = end;
    std::string value;
};

// Splits the text into tokens, one ahead at most. It views the caller's text, which must outlive
// it, while the tokens own copies. A broken token is final: the position need not move past it, so
// the parser must stop there.
class Tokens final
{
public:
    explicit Tokens(std::string_view text)
        : text_(text)
    {
        // Left in place, the byte order mark before a quoted key would be read as an unquoted word
        // of its own, and every key and value after it would change places.
        if (text_.starts_with("\xEF\xBB\xBF"))
            at_ = 3;
    }

    const Token &peek()
    {
        if (!peeked_) {
            next_ = read();
            peeked_ = true;
        }
        return next_;
    }

    Token take()
    {
        peek();
        peeked_ = false;
        // Moves the text out of the look-ahead slot, so a reference from an earlier peek() must
        // not be used after this.
        return std::move(next_);
    }

private:
    void skip_space_and_comments()
    {
        while (at_ < text_.size()) {
            if (is_space(text_[at_])) {
                ++at_;
            } else if (text_.substr(at_, 2) == "//") {
                const std::size_t line_end = text_.find('\n', at_);
                at_ = line_end == std::string_view::npos ? text_.size() : line_end + 1;
            } else {
                return;
            }
        }
    }

    Token read()
    {
        skip_space_and_comments();
        if (at_ == text_.size())
            return { Token::end, {} };
        const char c = text_[at_];
        // Steam reads its files as C strings: a NUL ends what it reads.
        if (c == '\0')
            return { Token::broken, {} };
        if (c == '{' || c == '}') {
            ++at_;
            return { c == '{' ? Token::open : Token::close, {} };
        }
        if (c == '[') {
            const std::size_t close = text_.find(']', at_ + 1);
            // A NUL before the bracket counts as a missing bracket, since the text ends at the
            // NUL.
            if (close == std::string_view::npos || text_.substr(at_, close - at_).find('\0') != std::string_view::npos)
                return { Token::broken, "[" };
            // "[$WIN32]" gives "$WIN32".
            Token token { Token::condition, std::string(text_.substr(at_ + 1, close - at_ - 1)) };
            at_ = close + 1;
            return token;
        }
        if (c == '"')
            return quoted();
        const std::size_t start = at_;
        // At least one character is taken, as the branches above have dealt with every character
        // that stops this loop. A '[' does not stop it, so a condition needs a space or a quote
        // before it: abc[$X] is one word.
        while (at_ < text_.size() && !is_space(text_[at_]) && text_[at_] != '"' && text_[at_] != '{'
            && text_[at_] != '}' && text_[at_] != '\0')
            ++at_;
        return { Token::text, std::string(text_.substr(start, at_ - start)) };
    }

    Token quoted()
    {
        Token token { Token::text, {} };
        ++at_;
        for (;;) {
            // Plain runs are copied whole; only a backslash needs a look.
            constexpr std::string_view stops("\"\\\0", 3);
            // The length is given with the stops because the NUL among them would otherwise end
            // the literal.
            const std::size_t stop = text_.find_first_of(stops, at_);
            if (stop == std::string_view::npos || text_[stop] == '\0')
                return { Token::broken, {} };
            token.value.append(text_.substr(at_, stop - at_));
            at_ = stop + 1;
            if (text_[stop] == '"')
                return token;
            if (at_ == text_.size())
                return { Token::broken, {} };
            switch (text_[at_]) {
            case '\\':
            case '"':
                token.value.push_back(text_[at_++]);
                break;
            case 'n':
                token.value.push_back('\n');
                ++at_;
                break;
            case 't':
                token.value.push_back('\t');
                ++at_;
                break;
            // Only the backslash is added here; the character after it is left for the next round,
            // which copies it with the run that follows. "C:\Games" thus comes out unchanged, and
            // a NUL after the backslash is still found.
            default:
                // Not an escape Steam writes: a path that someone typed by hand, kept as it is.
                token.value.push_back('\\');
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    Token next_;
    bool peeked_ = false;
};

// A condition such as "$WIN32 || !$X360 && ($LINUX)". && binds tighter than ||. Anything this
// grammar does not cover makes the condition fail, so the pair it guards is left out.
class Condition final
{
public:
    // Both views must stay valid until holds() returns.
    Condition(std::string_view text, std::span<const std::string_view> platform)
        : text_(text)
        , platform_(platform)
    { }

    bool holds()
    {
        // The end of the text is tested too: "$LINUX $WIN32" reads as true on LINUX but leaves a
        // rest, so it fails.
        const std::optional<bool> result = any(0);
        skip_space();
        return result.value_or(false) && at_ == text_.size();
    }

private:
    void skip_space()
    {
        while (at_ < text_.size() && is_space(text_[at_]))
            ++at_;
    }

    bool eat(std::string_view symbol)
    {
        skip_space();
        if (!text_.substr(at_).starts_with(symbol))
            return false;
        at_ += symbol.size();
        return true;
    }

    // Lowest level of the grammar: any() joins with ||, all() with &&, one() reads a name, a
    // negation or a bracket. With LINUX as the platform, "$WIN32 || !$X360 && ($LINUX)" is false
    // || (true && true), hence true. Nothing means a syntax error and is passed up, never taken
    // for false, which a "!" would turn into true.
    std::optional<bool> any(std::size_t depth)
    {
        std::optional<bool> result = all(depth);
        while (result && eat("||")) {
            // The right side is read even when the left has settled the result, because reading it
            // is what moves the position on.
            const std::optional<bool> next = all(depth);
            if (!next)
                return std::nullopt;
            result = *result || *next;
        }
        return result;
    }

    std::optional<bool> all(std::size_t depth)
    {
        std::optional<bool> result = one(depth);
        while (result && eat("&&")) {
            const std::optional<bool> next = one(depth);
            if (!next)
                return std::nullopt;
            result = *result && *next;
        }
        return result;
    }

    std::optional<bool> one(std::size_t depth)
    {
        bool negated = false;
        while (eat("!"))
            negated = !negated;
        std::optional<bool> result;
        if (eat("(")) {
            // Bounds the recursion, which only brackets deepen; a run of "!" is a loop.
            if (depth == kMaxDepth)
                return std::nullopt;
            result = any(depth + 1);
            if (!result || !eat(")"))
                return std::nullopt;
        } else if (eat("$")) {
            const std::size_t start = at_;
            while (at_ < text_.size() && is_name_char(text_[at_]))
                ++at_;
            if (at_ == start)
                return std::nullopt;
            // A name the platform list lacks is false, not an error, so "!$X360" holds wherever
            // X360 is not listed.
            const std::string_view name = text_.substr(start, at_ - start);
            result = false;
            for (const std::string_view known : platform_)
                result = *result || equals_ignoring_ascii_case(name, known);
        } else {
            return std::nullopt;
        }
        // Flips the result when the number of "!" was odd.
        return *result != negated;
    }

    std::string_view text_;
    std::span<const std::string_view> platform_;
    std::size_t at_ = 0;
};

// The keys a section holds so far, to drop a later one that differs only in letter case. Keys
// are compared by a hash of their lower-case letters first; a short section looks through its
// hashes, a long one (a hostile library list) keeps them in a table, so that the file is still
// read in linear time.
class Keys final
{
public:
    // Whether `key` is new to `pairs`; remembers it if so (the caller then appends it).
    bool add(const std::vector<Pair> &pairs, std::string_view key)
    {
        // Entry i of the hashes belongs to pairs[i], which holds only if the caller appends after
        // every true and at no other time. The 32nd key fills the table with indices 0 to 31; from
        // then on the list stays at 32 and the table alone grows.
        constexpr std::size_t kScanUpTo = 32;
        const std::size_t hash = folded_hash(key);
        if (hashes_.size() < kScanUpTo) {
            for (std::size_t i = 0; i < hashes_.size(); ++i) {
                if (hashes_[i] == hash && equals_ignoring_ascii_case(pairs[i].key, key))
                    return false;
            }
            hashes_.push_back(hash);
            if (hashes_.size() == kScanUpTo) {
                for (std::size_t i = 0; i < hashes_.size(); ++i)
                    table_.emplace(hashes_[i], i);
            }
            return true;
        }
        const auto [first, last] = table_.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            if (equals_ignoring_ascii_case(pairs[it->second].key, key))
                return false;
        }
        // The size is the index the caller's append is about to give this key.
        table_.emplace(hash, pairs.size());
        return true;
    }

private:
    static std::size_t folded_hash(std::string_view key)
    {
        // Must fold letters just as equals_ignoring_ascii_case does, or two spellings of one key
        // would get different hashes and never be compared. Equal hashes prove nothing, hence the
        // comparison in add().
        std::uint64_t hash = 14695981039346656037u;
        for (const char c : key)
            hash = (hash ^ static_cast<unsigned char>(lower(c))) * 1099511628211u;
        return static_cast<std::size_t>(hash);
    }

    std::vector<std::size_t> hashes_;
    std::unordered_multimap<std::size_t, std::size_t> table_;
};

// Reads key, optional condition, value or section, optional condition, over and over. Once broken,
// it is not to be asked for more pairs.
class Parser final
{
public:
    Parser(std::string_view text, std::span<const std::string_view> platform)
        : tokens_(text)
        , platform_(platform)
    { }

    // The pairs up to the end of the text (depth 0) or up to the brace that closes the section.
    // At a break in the format, the pairs read before it, and broken() tells.
    std::vector<Pair> pairs(std::size_t depth)
    {
        std::vector<Pair> pairs;
        Keys keys;
        for (;;) {
            Token key = tokens_.take();
            if (key.kind == Token::end && depth == 0)
                return pairs;
            if (key.kind == Token::close && depth > 0)
                return pairs;
            // Also reached by a closing brace at depth 0 and by the end of the text inside a
            // section.
            if (key.kind != Token::text)
                return stop(std::move(pairs));

            Pair pair { std::move(key.value), {}, {}, false };
            bool holds = condition();
            Token body = tokens_.take();
            if (body.kind == Token::text) {
                pair.value = std::move(body.value);
            } else if (body.kind == Token::open) {
                if (depth + 1 > kMaxDepth)
                    return stop(std::move(pairs));
                // The section is read even when its condition has failed, as its tokens must be
                // used up. The local vector hides the method's name, hence this->.
                pair.section = this->pairs(depth + 1);
                pair.is_section = true;
                if (broken_) {
                    // The section as far as it was read, as Steam keeps it.
                    if (holds && keys.add(pairs, pair.key))
                        pairs.push_back(std::move(pair));
                    return pairs;
                }
            } else {
                return stop(std::move(pairs));
            }
            // condition() stands first so that it runs even when holds is already false; otherwise
            // its token would stay and be taken for the next key, which breaks the parse.
            holds = condition() && holds;
            // A pair whose condition fails does not claim its key: of "a" "1" [$WIN32] and "a" "2"
            // [$LINUX], LINUX gets "2". Among those that hold the first wins, and a repeated
            // section is dropped, not merged.
            if (holds && keys.add(pairs, pair.key))
                pairs.push_back(std::move(pair));
        }
    }

    bool broken() const { return broken_; }

private:
    std::vector<Pair> stop(std::vector<Pair> pairs)
    {
        broken_ = true;
        return pairs;
    }

    // An optional [$…] at this point: whether it holds (true when there is none). One cut off
    // by a break may have guarded the pair: it fails.
    bool condition()
    {
        // The token is only peeked at, so the next take() meets it and stops the parse.
        if (tokens_.peek().kind == Token::broken && tokens_.peek().value == "[")
            return false;
        if (tokens_.peek().kind != Token::condition)
            return true;
        const Token token = tokens_.take();
        return Condition(token.value, platform_).holds();
    }

    Tokens tokens_;
    std::span<const std::string_view> platform_;
    bool broken_ = false;
};

} // namespace

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

Document read(std::string_view text, std::span<const std::string_view> platform)
{
    Parser parser(text, platform);
    Document document;
    document.pairs = parser.pairs(0);
    document.whole = !parser.broken();
    return document;
}

std::optional<std::vector<Pair>> parse(std::string_view text, std::span<const std::string_view> platform)
{
    Document document = read(text, platform);
    if (!document.whole)
        return std::nullopt;
    return std::move(document.pairs);
}

const Pair *find(const std::vector<Pair> &pairs, std::string_view key)
{
    for (const Pair &pair : pairs) {
        if (equals_ignoring_ascii_case(pair.key, key))
            return &pair;
    }
    return nullptr;
}

// An empty value gives a pointer to an empty string; nullptr means that the key is absent or names
// a section. The pointer lives as long as the pairs do.
const std::string *text(const std::vector<Pair> &pairs, std::string_view key)
{
    const Pair *pair = find(pairs, key);
    return pair && !pair->is_section ? &pair->value : nullptr;
}

// Follows the keys inwards, one section each; with no keys it gives back the pairs themselves.
const std::vector<Pair> *section(const std::vector<Pair> &pairs, std::initializer_list<std::string_view> keys)
{
    const std::vector<Pair> *current = &pairs;
    for (const std::string_view key : keys) {
        const Pair *pair = find(*current, key);
        if (!pair || !pair->is_section)
            return nullptr;
        current = &pair->section;
    }
    return current;
}

} // namespace steam::vdf
