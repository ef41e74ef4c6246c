// Converting files: the 3DS2X command and the conversion that loading a .3DS
// object goes through.
#include <strings.h>

#include <string>
#include <vector>

#include "runtime/convert/convert.h"
#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/strings.h"
#include "runtime/files/media_pack.h"
#include "runtime/platform/files.h"
#include "runtime/resources/command_codes.h"

namespace vantor::convert {

namespace {

namespace pack = ::vantor::files::pack;
namespace files = platform::files;
namespace error = core::error;

// The text after the last "." of a name; a "." in the first position does not count.
std::string_view extensionOf(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

bool hasExtension(std::string_view name, const char* extension) {
    const std::string ext(extensionOf(name));
    return strcasecmp(ext.c_str(), extension) == 0;
}

// 3DS2X source$, destination$: the conversion's own result is not reported.
void threeDsToX() {
    const std::string source = core::stringOf(core::operand());
    const std::string destination = core::stringOf(core::operand());
    if (!hasExtension(source, "3ds")) return core::raiseError(error::ConvertSourceNot3ds);
    if (!hasExtension(destination, "x")) return core::raiseError(error::ConvertDestinationNotX);
    if (!pack::fileExists(source)) return core::raiseError(error::FileDoesNotExist);
    if (pack::fileExists(destination)) return core::raiseError(error::FileAlreadyExists);
    // A packed source converts from its extracted copy.
    convert3dsToX(pack::locate(source), files::resolvePath(destination));
}

constexpr core::HandlerEntry kHandlers[] = {
    {code::Command3ds2x, threeDsToX},
};

}  // namespace

int convert3dsToX(const std::string& source, const std::string& destination, std::string* why) {
    std::vector<uint8_t> bytes;
    if (!files::readFile(source, bytes)) return kCannotOpenSource;
    Conversion c = convert3ds(bytes);
    if (c.result != kConverted) {
        if (why) *why = c.error;
        return c.result;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(c.text.data());
    files::writeFile(destination, {data, c.text.size()});
    return kConverted;
}

int convert3dsToWorkfile(const std::string& source, std::string& xPath, std::string* why) {
    xPath = files::tempPath("workfile.x");
    return convert3dsToX(source, xPath, why);
}

core::HandlerTable convertHandlers() { return kHandlers; }

}  // namespace vantor::convert
