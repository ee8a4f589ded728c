#include "core/json.hpp"

#include <set>
#include <vector>

namespace tarnwick::json {

namespace {

// Builds the value while reading, refusing a repeated key or too deep a nesting at the
// moment it is seen.
class StrictBuilder : public nlohmann::json_sax<Value> {
public:
    bool null() override { return put(Value(nullptr)); }
    bool boolean(bool v) override { return put(Value(v)); }
    bool number_integer(number_integer_t v) override { return put(Value(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Value(v)); }
    bool number_float(number_float_t v, const string_t& /*text*/) override { return put(Value(v)); }
    bool string(string_t& v) override { return put(Value(std::move(v))); }
    bool binary(binary_t& /*v*/) override { return fail_with("Binary JSON values are not accepted"); }

    bool start_object(std::size_t /*size*/) override {
        if (!open()) return false;
        frames_.push_back(Frame{Value::object(), {}, {}});
        return true;
    }
    bool key(string_t& k) override {
        Frame& frame = frames_.back();
        if (!frame.keys.insert(k).second) return fail_with("JSON text repeats the key " + quote(k));
        frame.pending_key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t /*size*/) override {
        if (!open()) return false;
        frames_.push_back(Frame{Value::array(), {}, {}});
        return true;
    }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t position, const std::string& /*last_token*/, const Value::exception& /*ex*/) override {
        if (error_.empty()) error_ = "JSON text is malformed at byte " + std::to_string(position);
        return false;
    }

    Result<Value> finish(bool parsed) {
        if (!parsed || !error_.empty() || !done_) {
            return fail(error_.empty() ? "JSON text is malformed" : error_);
        }
        return std::move(root_);
    }

private:
    struct Frame {
        Value value;
        std::set<std::string, std::less<>> keys;
        std::string pending_key;
    };

    bool fail_with(std::string message) {
        if (error_.empty()) error_ = std::move(message);
        return false;
    }

    bool open() {
        if (frames_.size() + 1 >= kMaxDepth) {
            return fail_with("JSON text nests " + std::to_string(kMaxDepth) + " levels or more");
        }
        return true;
    }

    bool close() {
        Value finished = std::move(frames_.back().value);
        frames_.pop_back();
        return put(std::move(finished));
    }

    bool put(Value v) {
        if (frames_.empty()) {
            root_ = std::move(v);
            done_ = true;
            return true;
        }
        Frame& frame = frames_.back();
        if (frame.value.is_array()) {
            frame.value.get_ref<Value::array_t&>().push_back(std::move(v));
        } else {
            frame.value.get_ref<Value::object_t&>().emplace(std::move(frame.pending_key), std::move(v));
        }
        return true;
    }

    std::vector<Frame> frames_;
    Value root_;
    bool done_ = false;
    std::string error_;
};

}  // namespace

Result<Value> parse_strict(std::string_view text) {
    // The library's lexer takes a NUL byte for the end of its input, so "1<NUL>junk" would read
    // as 1 with the rest ignored. No JSON text holds a raw NUL: outside a string it is not white
    // space, inside one it is an unescaped control character.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        return fail("JSON text holds a NUL byte at byte " + std::to_string(nul));
    }
    // The library skips a leading byte order mark; page and network input has no use for one.
    if (text.starts_with("\xEF\xBB\xBF")) return fail("JSON text begins with a byte order mark");
    StrictBuilder builder;
    bool parsed = false;
    try {
        parsed = Value::sax_parse(text.begin(), text.end(), &builder, Value::input_format_t::json,
                                  /*strict=*/true, /*ignore_comments=*/false);
    } catch (const nlohmann::json::exception&) {
        parsed = false;
    }
    return builder.finish(parsed);
}

std::string compact(const Value& value) {
    // object_t is an ordered std::map over std::string, whose comparison is byte-wise:
    // dump() already writes keys in ascending byte order.
    return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

std::string quote(std::string_view text) { return compact(Value(std::string(text))); }

}  // namespace tarnwick::json
