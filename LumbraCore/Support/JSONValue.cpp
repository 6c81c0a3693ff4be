#include "Support/JSONValue.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace lumbra {

namespace {

const JSONValue nullValue;

// Deeper nesting is refused, as the platform serializers do: it keeps destruction,
// comparison and writing (all recursive) within the stack for any input line.
constexpr std::size_t maximumDepth = 512;
constexpr std::size_t movedStringBytes = std::size_t{1} << 20;

// Builds a JSONValue straight from the library's SAX events, without an intermediate tree.
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit Builder(std::size_t maxValues) : valuesLeft_(maxValues) {}

    JSONValue result;

    // Whether `text` is JSON within the bounds; its value is then `result`.
    bool read(std::string_view text) {
        return nlohmann::json::sax_parse(text.begin(), text.end(), this, nlohmann::json::input_format_t::json, true);
    }

    bool null() override { return add(JSONValue()); }
    bool boolean(bool flag) override { return add(JSONValue(flag)); }
    bool number_integer(number_integer_t n) override { return add(JSONValue(static_cast<double>(n))); }
    bool number_unsigned(number_unsigned_t n) override { return add(JSONValue(static_cast<double>(n))); }
    // A literal beyond a double's range (1e400) is refused rather than kept as infinity,
    // which JSON can't carry back out.
    bool number_float(number_float_t n, const string_t&) override {
        return std::isfinite(n) && add(JSONValue(static_cast<double>(n)));
    }
    // Strings and keys are copied rather than moved out of the lexer, so its buffer keeps
    // its capacity for the next token instead of growing again character by character;
    // a huge one is moved, since a second copy of it would cost more than the regrowth.
    bool string(string_t& text) override {
        if (text.size() >= movedStringBytes) return add(JSONValue(std::move(text)));
        return add(JSONValue(std::string_view(text)));
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override {
        if (stack_.size() >= maximumDepth) return false;
        JSONValue* placed = place(JSONValue(JSONValue::Object{}));
        if (!placed) return false;
        stack_.push_back(placed);
        return true;
    }
    bool key(string_t& name) override {
        key_ = name;
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        if (stack_.size() >= maximumDepth) return false;
        JSONValue* placed = place(JSONValue(JSONValue::Array{}));
        if (!placed) return false;
        stack_.push_back(placed);
        return true;
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        malformed = true;
        return false;
    }

    // The reader found no JSON where it stopped, as opposed to a bound refusing it.
    bool malformed = false;

private:
    std::vector<JSONValue*> stack_;
    std::string key_;

    std::size_t valuesLeft_;

    bool add(JSONValue value) { return place(std::move(value)) != nullptr; }
    JSONValue* place(JSONValue value) {
        if (valuesLeft_ == 0) return nullptr;
        --valuesLeft_;
        if (stack_.empty()) {
            result = std::move(value);
            return &result;
        }
        JSONValue* top = stack_.back();
        if (auto* elements = top->mutableArray()) {
            elements->push_back(std::move(value));
            return &elements->back();
        }
        // A repeated key keeps its last value, as the platform serializers do.
        auto [it, inserted] = top->mutableObject()->insert_or_assign(key_, std::move(value));
        return &it->second;
    }
};

bool finite(double n) { return std::isfinite(n); }

// The UTF-16 code unit of the escape "\uXXXX" at `at`, or nothing when none stands there.
std::optional<char16_t> unitAt(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    std::uint16_t unit = 0;
    const char* digits = text.data() + at + 2;
    auto [end, error] = std::from_chars(digits, digits + 4, unit, 16);
    if (error != std::errc() || end != digits + 4) return std::nullopt;
    return static_cast<char16_t>(unit);
}

bool isHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// JavaScript's JSON writer, Claude Code's, writes a surrogate that has lost its partner (a
// string cut inside an emoji) as an escape such as "\ud800", which the library refuses
// with the whole text. This is the text with each such escape written "\ufffd" instead,
// every other byte as it was; nothing when it has none. Escapes are found inside strings
// only, after their backslash, so an escaped backslash followed by "ud800" stays text.
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text) {
    std::optional<std::string> mended;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            inString = !inString;
            continue;
        }
        if (c != '\\' || !inString) continue;
        auto unit = unitAt(text, i);
        if (!unit) {
            ++i;  // a one-letter escape: its letter is no quote or backslash of its own
            continue;
        }
        if (isHigh(*unit)) {
            if (auto next = unitAt(text, i + 6); next && isLow(*next)) {
                i += 11;  // a pair, which is the character it encodes
                continue;
            }
        }
        if (isHigh(*unit) || isLow(*unit)) {
            if (!mended) mended.emplace(text);
            mended->replace(i + 2, 4, "fffd");
        }
        i += 5;
    }
    return mended;
}

// Converts to the library's tree for writing; integral doubles become integers so
// that 1 is written as 1, not 1.0. Throws on values JSON can't carry.
nlohmann::json toLibrary(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::null: return nullptr;
    case JSONValue::Kind::boolean: return *value.boolean();
    case JSONValue::Kind::number: {
        double n = *value.number();
        if (!finite(n)) throw std::runtime_error("A number that is not finite can't be written as JSON.");
        if (auto integer = JSONValue::integralForm(n)) return *integer;
        return n;
    }
    case JSONValue::Kind::string: return *value.stringIf();
    case JSONValue::Kind::array: {
        auto out = nlohmann::json::array();
        for (const auto& element : *value.array()) out.push_back(toLibrary(element));
        return out;
    }
    case JSONValue::Kind::object: {
        auto out = nlohmann::json::object();
        for (const auto& [key, member] : *value.object()) out[key] = toLibrary(member);
        return out;
    }
    }
    return nullptr;
}

void hashCombine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

JSONValue JSONValue::object(std::initializer_list<std::pair<std::string_view, JSONValue>> members) {
    Object out;
    for (const auto& [key, member] : members) {
        if (!out.emplace(std::string(key), member).second)
            throw std::logic_error("JSON object literal repeats the key " + std::string(key));
    }
    return JSONValue(std::move(out));
}

JSONValue JSONValue::array(std::initializer_list<JSONValue> elements) { return JSONValue(Array(elements)); }

std::optional<JSONValue> JSONValue::parse(std::string_view text, std::size_t maxValues) {
    // The library's reader takes a NUL byte for the end of the text and would accept
    // what stands before it; a NUL can't be part of any JSON text.
    if (!text.empty() && std::memchr(text.data(), '\0', text.size())) return std::nullopt;
    Builder builder(maxValues);
    if (builder.read(text)) return std::move(builder.result);
    // Only text the reader found malformed is looked at again, so ordinary text is read once.
    if (!builder.malformed) return std::nullopt;
    auto mended = withLoneSurrogatesReplaced(text);
    if (!mended) return std::nullopt;
    Builder again(maxValues);
    if (!again.read(*mended)) return std::nullopt;
    return std::move(again.result);
}

std::optional<std::int64_t> JSONValue::integralForm(double number) {
    if (std::trunc(number) == number && std::fabs(number) < 9.2e18) return static_cast<std::int64_t>(number);
    return std::nullopt;
}

namespace {

std::string written(const JSONValue& value, int indent, bool escapeSlashes) {
    std::string text;
    try {
        text = toLibrary(value).dump(indent, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::type_error&) {
        throw std::runtime_error("Text that is not UTF-8 can't be written as JSON.");
    }
    if (!escapeSlashes) return text;
    // A solidus can only stand inside a string, so escaping every one is safe.
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::string JSONValue::compact(bool escapeSlashes) const { return written(*this, -1, escapeSlashes); }

std::string JSONValue::line() const {
    try {
        return compact();
    } catch (const std::runtime_error&) {
        return "null";
    }
}

std::string JSONValue::pretty(bool escapeSlashes) const { return written(*this, 2, escapeSlashes); }

std::optional<bool> JSONValue::boolean() const {
    if (auto* flag = std::get_if<bool>(&storage_)) return *flag;
    return std::nullopt;
}

std::optional<double> JSONValue::number() const {
    if (auto* n = std::get_if<double>(&storage_)) return *n;
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::integer() const {
    auto* n = std::get_if<double>(&storage_);
    if (!n) return std::nullopt;
    return truncated(*n);
}

std::optional<std::int64_t> JSONValue::truncated(double number) {
    if (!finite(number)) return std::nullopt;
    double t = std::trunc(number);
    // 2^63 is exactly representable; everything in [-2^63, 2^63) converts safely.
    if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

std::optional<std::string> JSONValue::string() const {
    if (auto* text = stringIf()) return *text;
    return std::nullopt;
}

const JSONValue& JSONValue::operator[](std::string_view key) const {
    if (auto* members = object()) {
        auto it = members->find(key);
        if (it != members->end()) return it->second;
    }
    return nullValue;
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    // std::variant compares doubles with ==, so +0 == -0 and NaN equals nothing.
    return a.storage_ == b.storage_;
}

std::size_t JSONValue::hash() const {
    std::size_t seed = static_cast<std::size_t>(kind());
    switch (kind()) {
    case Kind::null: break;
    case Kind::boolean: hashCombine(seed, *boolean() ? 1 : 0); break;
    case Kind::number: {
        double n = *number();
        if (n == 0) n = 0;  // -0 hashes as +0
        std::uint64_t bits;
        std::memcpy(&bits, &n, sizeof bits);
        hashCombine(seed, std::hash<std::uint64_t>{}(bits));
        break;
    }
    case Kind::string: hashCombine(seed, std::hash<std::string>{}(*stringIf())); break;
    case Kind::array:
        hashCombine(seed, array()->size());
        for (const auto& element : *array()) hashCombine(seed, element.hash());
        break;
    case Kind::object: {
        std::size_t members = 0;
        for (const auto& [key, member] : *object()) {
            std::size_t one = std::hash<std::string>{}(key);
            hashCombine(one, member.hash());
            members ^= one;
        }
        hashCombine(seed, members);
        break;
    }
    }
    return seed;
}

}  // namespace lumbra
