// Writes program images: header, constants, DATA and the instruction stream.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vantor::compiler {

// A DATA item as the image stores it.
struct DataItem {
    char type;  // 'l', 'f' or 's'
    int32_t i = 0;
    float f = 0;
    std::string s;
};

// Everything an image holds, in the writer's terms. Stream words are stored
// values (cell references 10000+cell, numbers 25000+n, addresses 37000+index).
struct ImageContents {
    std::vector<int32_t> intConstants;
    std::vector<float> floatConstants;
    std::vector<std::string> stringConstants;
    std::vector<DataItem> data;
    std::vector<int32_t> code;
    int32_t intVariables = 0, floatVariables = 0, stringVariables = 0;
};

// The bytes of the image file.
std::vector<uint8_t> writeImage(const ImageContents& image);
// The same into `out`, replacing its contents (its buffer is reused).
void writeImage(const ImageContents& image, std::vector<uint8_t>& out);

// Stored-value encodings of operand words.
inline int32_t cellRef(int cell) { return 10000 + cell; }
inline int32_t plainNumber(int n) { return 25000 + n; }
inline int32_t codeAddress(int index) { return 37000 + index; }

}  // namespace vantor::compiler
