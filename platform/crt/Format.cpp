/*
 * Expands printf-style format strings into UTF-16 or narrow text with one template, instantiated
 * for both unit types. Run copies plain text and hands each % to ParseConversion, which fills a
 * Conversion; Convert then picks the writer for its type. All of them draw from the same argument
 * list, so the arguments must be read in format order and at exactly the size the format names, or
 * every later one is misread. Integers and reals are first built as ASCII and then padded by
 * Field, while characters and strings go through code page 1252 when their width differs from the
 * output's.
 */
#include "crt/Format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crt/CharClass.h"
#include "crt/CodePage.h"
#include "crt/NumberText.h"

namespace ce::crt {
namespace {

enum class Size {
  kDefault,
  kChar,
  kShort,
  kLong,
  kLongLong,
  kPointer,
  kSizeT,
  kMax,
  kLongDouble,
  kWide
};

// One parsed conversion. A type of 0 means that the format ended before a type was found, which
// makes Run stop.
struct Conversion {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  int width = 0;
  int precision = -1;  // none
  Size size = Size::kDefault;
  char type = 0;
};

template <class Unit>
class Formatter {
 public:
  // Holds a pointer to the list, so each va_arg in any method moves the same position forward.
  Formatter(std::basic_string<Unit>& out, va_list* args) : out_(out), args_(args) {}

  void Run(const Unit* f) {
    if (!f) return;
    while (*f) {
      if (*f != '%') {
        out_ += *f++;
        continue;
      }
      ++f;
      if (*f == '%') {
        out_ += *f++;
        continue;
      }
      Conversion conv;
      f = ParseConversion(f, conv);
      if (!conv.type) break;  // a format that ends inside a conversion
      Convert(conv);
    }
  }

 private:
  static bool Is(Unit u, char c) { return u == static_cast<Unit>(c); }

  // Reads flags, width, precision, size and type in that order and returns the position after the
  // type. A '*' takes its int from the arguments here, before the value itself is read.
  const Unit* ParseConversion(const Unit* f, Conversion& conv) {
    for (;; ++f) {
      if (Is(*f, '-'))
        conv.left = true;
      else if (Is(*f, '+'))
        conv.plus = true;
      else if (Is(*f, ' '))
        conv.space = true;
      else if (Is(*f, '#'))
        conv.alternate = true;
      else if (Is(*f, '0'))
        conv.zero = true;
      else
        break;
    }
    if (Is(*f, '*')) {
      conv.width = va_arg(*args_, int);
      if (conv.width < 0) {
        conv.left = true;
        // Negating INT32_MIN would overflow an int, so that width becomes INT32_MAX.
        conv.width = conv.width == INT32_MIN ? INT32_MAX : -conv.width;
      }
      ++f;
    } else {
      while (IsDigit(*f)) conv.width = Clamp(conv.width * 10 + (*f++ - '0'));
    }
    if (Is(*f, '.')) {
      ++f;
      conv.precision = 0;
      if (Is(*f, '*')) {
        conv.precision = va_arg(*args_, int);
        // A negative precision from an argument counts as none given, whereas a '.' with no digits
        // after it means 0.
        if (conv.precision < 0) conv.precision = -1;
        ++f;
      } else {
        while (IsDigit(*f)) conv.precision = Clamp(conv.precision * 10 + (*f++ - '0'));
      }
    }
    if (Is(*f, 'h')) {
      ++f;
      conv.size = Size::kShort;
      if (Is(*f, 'h')) ++f, conv.size = Size::kChar;
    } else if (Is(*f, 'l')) {
      ++f;
      conv.size = Size::kLong;
      if (Is(*f, 'l')) ++f, conv.size = Size::kLongLong;
    } else if (Is(*f, 'I')) {
      if (Is(f[1], '6') && Is(f[2], '4')) {
        f += 3;
        conv.size = Size::kLongLong;
      } else if (Is(f[1], '3') && Is(f[2], '2')) {
        f += 3;
        conv.size = Size::kLong;
      } else {
        ++f;
        conv.size = Size::kPointer;
      }
    } else if (Is(*f, 'w')) {
      ++f;
      conv.size = Size::kWide;
    } else if (Is(*f, 'L')) {
      ++f;
      conv.size = Size::kLongDouble;
    } else if (Is(*f, 'z') || Is(*f, 't')) {
      ++f;
      conv.size = Size::kSizeT;
    } else if (Is(*f, 'j')) {
      ++f;
      conv.size = Size::kMax;
    }
    if (!*f) return f;
    // Anything outside ASCII is no conversion; Convert copies it.
    conv.type = *f > 0 && *f < 0x80 ? static_cast<char>(*f) : 1;
    // Keeps the unit itself, because conv.type is a plain char and holds 1 for anything outside
    // ASCII.
    typeUnit_ = *f;
    return f + 1;
  }

  // Applied after each digit, so the next round reaches at most 1000000009 and still fits in an
  // int.
  static int Clamp(long long v) { return v > 100000000 ? 100000000 : static_cast<int>(v); }

  // An unknown type writes its own unit, ignores the width and takes no value from the arguments.
  void Convert(const Conversion& conv) {
    switch (conv.type) {
      case 'd':
      case 'i':
        return Signed(conv);
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        return Unsigned(conv);
      case 'p':
        return Pointer(conv);
      case 'c':
      case 'C':
        return Char(conv);
      case 's':
      case 'S':
        return String(conv);
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        return Real(conv);
      default:
        // The device's run time writes an unknown conversion's character.
        out_ += typeUnit_;
        return;
    }
  }

  // Narrow in a narrow format for %s/%c, wide in a wide one; %S/%C the
  // other way; h forces narrow, l and w force wide.
  bool WantsWide(const Conversion& conv) const {
    if (conv.size == Size::kShort) return false;
    if (conv.size == Size::kLong || conv.size == Size::kWide) return true;
    const bool upper = conv.type == 'S' || conv.type == 'C';
    // A two-byte Unit means a wide format; a capital type turns the choice round.
    return (sizeof(Unit) == 2) != upper;
  }

  void Pad(int count, Unit fill) {
    if (count > 0) out_.append(static_cast<size_t>(count), fill);
  }

  // Writes `body` in the field: sign/prefix, zero fill, then digits.
  void Field(const Conversion& conv, std::string_view prefix, std::string_view digits,
             bool zeroFill) {
    const int length = static_cast<int>(prefix.size() + digits.size());
    const int fill = conv.width - length;
    // Spaces go before the sign but zeros after it: "%+06d" with 42 has a length of 3 and a fill
    // of 3, and gives +00042.
    if (!conv.left && !zeroFill) Pad(fill, ' ');
    Append(prefix);
    if (!conv.left && zeroFill) Pad(fill, '0');
    Append(digits);
    if (conv.left) Pad(fill, ' ');
  }

  void Append(std::string_view ascii) {
    for (const char c : ascii) out_ += static_cast<Unit>(static_cast<unsigned char>(c));
  }

  void Integer(const Conversion& conv, std::uint64_t magnitude, int radix, bool upper,
               std::string_view sign) {
    char buffer[70];
    WriteInteger(magnitude, false, buffer, radix);
    std::string digits = buffer;
    if (upper) {
      for (auto& c : digits) c = AsciiUpper(c);
    }
    // An explicit precision of 0 prints the value 0 as no digits at all.
    if (conv.precision == 0 && magnitude == 0) digits.clear();
    std::string prefix(sign);
    if (conv.alternate && magnitude != 0) {
      if (radix == 16) prefix += upper ? "0X" : "0x";
    }
    // Precision sets a minimum number of digits, so "%.5d" with 42 gives 00042.
    if (conv.precision > 0 && static_cast<int>(digits.size()) < conv.precision) {
      digits.insert(0, static_cast<size_t>(conv.precision) - digits.size(), '0');
    }
    // Must follow the precision step, whose zeros may already supply the leading 0. Octal 8
    // becomes 010, and a 0 emptied by a precision of 0 gets its digit back.
    if (conv.alternate && radix == 8 && (digits.empty() || digits[0] != '0')) {
      digits.insert(0, 1, '0');
    }
    // A given precision switches the zero flag off: "%08.3d" with 5 gives five spaces and 005.
    Field(conv, prefix, digits, conv.zero && !conv.left && conv.precision < 0);
  }

  void Signed(const Conversion& conv) {
    std::int64_t value;
    switch (conv.size) {
      case Size::kChar:
        // Small types reach a variable argument list as int, so the value is read as int and then
        // cut down.
        value = static_cast<signed char>(va_arg(*args_, int));
        break;
      case Size::kShort:
        value = static_cast<short>(va_arg(*args_, int));
        break;
      case Size::kLongLong:
      case Size::kMax:
        value = va_arg(*args_, long long);
        break;
      case Size::kPointer:
      case Size::kSizeT:
        value = va_arg(*args_, std::intptr_t);
        break;
      default:
        // The device's long is 32 bits.
        value = static_cast<std::int32_t>(va_arg(*args_, int));
        break;
    }
    const bool negative = value < 0;
    // Subtracting in unsigned arithmetic also works for the lowest 64-bit value, which has no
    // positive counterpart.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    Integer(conv, magnitude, 10, false, negative ? "-" : conv.plus ? "+" : conv.space ? " " : "");
  }

  void Unsigned(const Conversion& conv) {
    std::uint64_t value;
    switch (conv.size) {
      case Size::kChar:
        value = static_cast<unsigned char>(va_arg(*args_, unsigned));
        break;
      case Size::kShort:
        value = static_cast<unsigned short>(va_arg(*args_, unsigned));
        break;
      case Size::kLongLong:
      case Size::kMax:
        value = va_arg(*args_, unsigned long long);
        break;
      case Size::kPointer:
      case Size::kSizeT:
        value = va_arg(*args_, std::uintptr_t);
        break;
      default:
        value = static_cast<std::uint32_t>(va_arg(*args_, unsigned));
        break;
    }
    const int radix = conv.type == 'u' ? 10 : conv.type == 'o' ? 8 : 16;
    Integer(conv, value, radix, conv.type == 'X', "");
  }

  void Pointer(const Conversion& conv) {
    const auto value = reinterpret_cast<std::uintptr_t>(va_arg(*args_, void*));
    Conversion digits = conv;
    // Two hex digits for each byte of the host's pointer, so 0x1234 is written as 0000000000001234
    // where pointers have 8 bytes.
    digits.precision = static_cast<int>(2 * sizeof(void*));
    digits.alternate = false;
    Integer(digits, value, 16, true, "");
  }

  void Char(const Conversion& conv) {
    const unsigned value = va_arg(*args_, unsigned);
    Unit unit;
    if (WantsWide(conv)) {
      const auto wide = static_cast<char16_t>(value);
      if constexpr (sizeof(Unit) == 2) {
        unit = wide;
      } else {
        const int b = ToCp1252(wide);
        unit = static_cast<Unit>(b < 0 ? '?' : b);
      }
    } else {
      const auto byte = static_cast<unsigned char>(value);
      if constexpr (sizeof(Unit) == 2) {
        unit = FromCp1252(byte);
      } else {
        unit = static_cast<Unit>(byte);
      }
    }
    if (!conv.left) Pad(conv.width - 1, ' ');
    out_ += unit;
    if (conv.left) Pad(conv.width - 1, ' ');
  }

  void String(const Conversion& conv) {
    std::basic_string<Unit> text;
    // Reading stops at the precision even without a terminator, so "%.4s" can take an array of
    // four characters that has none. The "(null)" text is cut in the same way.
    const size_t limit = conv.precision < 0 ? SIZE_MAX : static_cast<size_t>(conv.precision);
    if (WantsWide(conv)) {
      const auto* p = va_arg(*args_, const char16_t*);
      if (!p) p = u"(null)";
      size_t n = 0;
      while (n < limit && p[n]) ++n;
      if constexpr (sizeof(Unit) == 2) {
        text.assign(p, n);
      } else {
        text = Utf16ToCp1252(std::u16string_view(p, n));
      }
    } else {
      const auto* p = va_arg(*args_, const char*);
      if (!p) p = "(null)";
      size_t n = 0;
      while (n < limit && p[n]) ++n;
      if constexpr (sizeof(Unit) == 2) {
        text = Cp1252ToUtf16(std::string_view(p, n));
      } else {
        text.assign(p, n);
      }
    }
    const int fill = conv.width - static_cast<int>(text.size());
    if (!conv.left) Pad(fill, ' ');
    out_ += text;
    if (conv.left) Pad(fill, ' ');
  }

  void Real(const Conversion& conv) {
    double value;
    if (conv.size == Size::kLongDouble) {
      value = static_cast<double>(va_arg(*args_, long double));
    } else {
      value = va_arg(*args_, double);
    }
    const char type = conv.type;
    const bool upper = type == 'E' || type == 'F' || type == 'G' || type == 'A';
    // signbit also sees the sign of negative zero, which a comparison with 0 would miss.
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    std::string digits;
    bool finite = std::isfinite(value);
    if (!finite) {
      digits = std::isnan(value) ? "nan" : "inf";
    } else {
      const int precision = conv.precision < 0 ? 6 : conv.precision;
      // The largest double has 309 digits before the point, so 400 more than the precision leaves
      // room for the point and exponent as well.
      std::vector<char> buffer(static_cast<size_t>(precision) + 400);
      std::to_chars_result r;
      char* first = buffer.data();
      char* last = buffer.data() + buffer.size();
      switch (type) {
        case 'f':
        case 'F':
          r = std::to_chars(first, last, magnitude, std::chars_format::fixed, precision);
          break;
        case 'e':
        case 'E':
          r = std::to_chars(first, last, magnitude, std::chars_format::scientific, precision);
          break;
        case 'g':
        case 'G':
          r = std::to_chars(first, last, magnitude, std::chars_format::general,
                            precision == 0 ? 1 : precision);
          break;
        default:
          r = conv.precision < 0
                  ? std::to_chars(first, last, magnitude, std::chars_format::hex)
                  : std::to_chars(first, last, magnitude, std::chars_format::hex, precision);
          break;
      }
      digits.assign(first, r.ptr);
      // std::to_chars writes hex digits without a prefix, so it is added here.
      if (type == 'a' || type == 'A') digits.insert(0, "0x");
      // The # flag keeps a point even without decimals: 3 gives "3." with "%#.0f" and "3.e+00"
      // with "%#.0e".
      if (conv.alternate && digits.find('.') == std::string::npos &&
          (type == 'f' || type == 'F' || type == 'e' || type == 'E')) {
        const auto e = digits.find('e');
        digits.insert(e == std::string::npos ? digits.size() : e, ".");
      }
    }
    // Runs after the insertions, so the hex prefix and the exponent letter become capitals too.
    if (upper) {
      for (auto& c : digits) c = AsciiUpper(c);
    }
    const char* sign = negative ? "-" : conv.plus ? "+" : conv.space ? " " : "";
    // Unlike in Integer, a precision leaves zero fill on: "%08.2f" with -3.14159 gives -0003.14.
    // Infinities and NaNs are padded with spaces.
    Field(conv, sign, digits, finite && conv.zero && !conv.left);
  }

  std::basic_string<Unit>& out_;
  va_list* args_;
  Unit typeUnit_ = 0;
};

}  // namespace

std::u16string FormatWide(const WCHAR* format, va_list args) {
  std::u16string out;
  va_list copy;
  // A va_list may be an array type, which as a parameter turns into a pointer; the local copy
  // gives an address of the right type and leaves the caller's list where it was.
  va_copy(copy, args);
  Formatter<char16_t>(out, &copy).Run(format);
  va_end(copy);
  return out;
}

std::string FormatNarrow(const char* format, va_list args) {
  std::string out;
  va_list copy;
  va_copy(copy, args);
  Formatter<char>(out, &copy).Run(format);
  va_end(copy);
  return out;
}

}  // namespace ce::crt
