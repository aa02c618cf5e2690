/*
 * Turns the "%@" arguments of a log message into text before formatting, so that a container
 * holding itself is walked to an end. One pass over the format pairs conversions with arguments
 * and swaps each "%@" argument for a view of its rendering; the unchanged format then goes to
 * VLLogFormat::formatList. Both must count arguments alike, or a rendering lands on the wrong
 * conversion.
 */
#include "engine/runtime/log/VLSafeLog.h"

#include <deque>
#include <vector>

namespace {

using platform::Value;

class Renderer {
public:
    void value(std::string& out, const Value& member) {
        if (member.isContainer() || member.isHandle()) {
            for (const Value& seen : seen_) {
                if (seen.isIdentical(member)) {
                    out += "(Found Retain Cycle!!!)";
                    return;
                }
            }
            // Entered before the descent below, or a cycle would recurse without end. Entries stay
            // for the whole argument, so in a list holding array A twice side by side, the second
            // A prints as the marker too.
            seen_.push_back(member);
        }
        if (member.isArray()) {
            array(out, member);
        } else if (member.isDictionary()) {
            dictionary(out, member);
        } else {
            out += member.description();
        }
    }

    void array(std::string& out, const Value& array) {
        out += " [ ";
        std::vector<Value> members = array.asArray()->allObjects();
        for (size_t i = 0; i < members.size(); ++i) {
            if (i > 0) {
                out += " , ";
            }
            value(out, members[i]);
        }
        out += " ] ";
    }

    void dictionary(std::string& out, const Value& dictionary) {
        out += " { ";
        auto entries = dictionary.asDictionary()->allEntries();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i > 0) {
                out += " , ";
            }
            out += entries[i].first;
            out += " : ";
            value(out, entries[i].second);
        }
        out += " } ";
    }

private:
    std::vector<Value> seen_;
};

// The rendering of one "%@" argument. The top-level container is not put in the seen set, so one that
// holds itself prints its contents once more before the marker.
std::string render(const VLFormatArg& arg) {
    const Value* value = arg.value();
    if (value == nullptr) {
        return arg.describe();
    }
    if (value->isNil()) {
        return std::string();
    }
    std::string out;
    Renderer renderer;
    if (value->isArray()) {
        renderer.array(out, *value);
    } else if (value->isDictionary()) {
        renderer.dictionary(out, *value);
    } else {
        out = value->description();
    }
    return out;
}

} // namespace

std::string VLSafeLog::getLogMessageList(const char* format, const VLFormatArg* args, size_t count) {
    if (format == nullptr) {
        return std::string();
    }
    // Walk the conversions in order; every "%@" argument is replaced by its safe rendering, every other
    // argument stays as it is.
    std::deque<std::string> renderings;
    std::vector<VLFormatArg> replaced(args, args + count);
    size_t next = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        if (p[1] == '%') {
            ++p;
            continue;
        }
        ++p;
        while (*p != '\0' &&
               ((*p >= '0' && *p <= '9') || *p == '.' || *p == '-' || *p == '+' || *p == ' ' || *p == '#' ||
                *p == 'h' || *p == 'l' || *p == 'q' || *p == 'z' || *p == 't' || *p == 'j' || *p == 'L')) {
            ++p;
        }
        // The format ends inside a conversion: going on would let the loop's own step pass the
        // terminator.
        if (*p == '\0') {
            break;
        }
        if (*p == '@' && next < count) {
            renderings.push_back(render(args[next]));
            // The argument holds only a view, so the text must stay put until formatList returns;
            // a deque's push_back leaves earlier strings where they are.
            replaced[next] = VLFormatArg(std::string_view(renderings.back()));
        }
        // Letters other than "@" use up an argument too, as in formatInto: in "%d %@" the list to
        // render is args[1].
        ++next;
    }
    return VLLogFormat::formatList(format, replaced.data(), replaced.size());
}
