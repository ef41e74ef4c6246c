// Converting files: the 3DS2X command and the conversion that loading a .3DS
// object goes through.
#include <strings.h>

#include <string>
#include <vector>

#include "runtime/convert/convert.h"
#include "runtime/core/errors.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/strings.h"
#include "runtime/host/media_pack.h"
#include "runtime/platform/files.h"

namespace vantor::convert {

namespace {

namespace files = platform::files;
namespace pack = host::pack;

constexpr int kCode3ds2x = 7941;
constexpr int kErrorSourceNot3ds = 7931;
constexpr int kErrorDestinationNotX = 7932;
constexpr int kErrorFileDoesNotExist = 105;
constexpr int kErrorFileAlreadyExists = 106;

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
    if (!hasExtension(source, "3ds")) return core::raiseError(kErrorSourceNot3ds);
    if (!hasExtension(destination, "x")) return core::raiseError(kErrorDestinationNotX);
    if (!pack::fileExists(source)) return core::raiseError(kErrorFileDoesNotExist);
    if (pack::fileExists(destination)) return core::raiseError(kErrorFileAlreadyExists);
    // A packed source converts from its extracted copy.
    convert3dsToX(pack::locate(source), files::resolvePath(destination));
}

constexpr core::HandlerEntry kHandlers[] = {
    {kCode3ds2x, threeDsToX},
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
    files::removeFile(destination);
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
