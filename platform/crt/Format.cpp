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

struct Spec {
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
      Spec spec;
      f = ParseSpec(f, spec);
      if (!spec.type) break;  // a format that ends inside a conversion
      Convert(spec);
    }
  }

 private:
  static bool Is(Unit u, char c) { return u == static_cast<Unit>(c); }

  const Unit* ParseSpec(const Unit* f, Spec& spec) {
    for (;; ++f) {
      if (Is(*f, '-'))
        spec.left = true;
      else if (Is(*f, '+'))
        spec.plus = true;
      else if (Is(*f, ' '))
        spec.space = true;
      else if (Is(*f, '#'))
        spec.alternate = true;
      else if (Is(*f, '0'))
        spec.zero = true;
      else
        break;
    }
    if (Is(*f, '*')) {
      spec.width = va_arg(*args_, int);
      if (spec.width < 0) {
        spec.left = true;
        spec.width = spec.width == INT32_MIN ? INT32_MAX : -spec.width;
      }
      ++f;
    } else {
      while (IsDigit(*f)) spec.width = Clamp(spec.width * 10 + (*f++ - '0'));
    }
    if (Is(*f, '.')) {
      ++f;
      spec.precision = 0;
      if (Is(*f, '*')) {
        spec.precision = va_arg(*args_, int);
        if (spec.precision < 0) spec.precision = -1;
        ++f;
      } else {
        while (IsDigit(*f)) spec.precision = Clamp(spec.precision * 10 + (*f++ - '0'));
      }
    }
    if (Is(*f, 'h')) {
      ++f;
      spec.size = Size::kShort;
      if (Is(*f, 'h')) ++f, spec.size = Size::kChar;
    } else if (Is(*f, 'l')) {
      ++f;
      spec.size = Size::kLong;
      if (Is(*f, 'l')) ++f, spec.size = Size::kLongLong;
    } else if (Is(*f, 'I')) {
      if (Is(f[1], '6') && Is(f[2], '4')) {
        f += 3;
        spec.size = Size::kLongLong;
      } else if (Is(f[1], '3') && Is(f[2], '2')) {
        f += 3;
        spec.size = Size::kLong;
      } else {
        ++f;
        spec.size = Size::kPointer;
      }
    } else if (Is(*f, 'w')) {
      ++f;
      spec.size = Size::kWide;
    } else if (Is(*f, 'L')) {
      ++f;
      spec.size = Size::kLongDouble;
    } else if (Is(*f, 'z') || Is(*f, 't')) {
      ++f;
      spec.size = Size::kSizeT;
    } else if (Is(*f, 'j')) {
      ++f;
      spec.size = Size::kMax;
    }
    if (!*f) return f;
    // Anything outside ASCII is no conversion; Convert copies it.
    spec.type = *f > 0 && *f < 0x80 ? static_cast<char>(*f) : 1;
    typeUnit_ = *f;
    return f + 1;
  }

  static int Clamp(long long v) { return v > 100000000 ? 100000000 : static_cast<int>(v); }

  void Convert(const Spec& spec) {
    switch (spec.type) {
      case 'd':
      case 'i':
        return Signed(spec);
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        return Unsigned(spec);
      case 'p':
        return Pointer(spec);
      case 'c':
      case 'C':
        return Char(spec);
      case 's':
      case 'S':
        return String(spec);
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        return Real(spec);
      default:
        // The device's run time writes an unknown conversion's character.
        out_ += typeUnit_;
        return;
    }
  }

  // Narrow in a narrow format for %s/%c, wide in a wide one; %S/%C the
  // other way; h forces narrow, l and w force wide.
  bool WantsWide(const Spec& spec) const {
    if (spec.size == Size::kShort) return false;
    if (spec.size == Size::kLong || spec.size == Size::kWide) return true;
    const bool upper = spec.type == 'S' || spec.type == 'C';
    return (sizeof(Unit) == 2) != upper;
  }

  void Pad(int count, Unit fill) {
    if (count > 0) out_.append(static_cast<size_t>(count), fill);
  }

  // Writes `body` in the field: sign/prefix, zero fill, then digits.
  void Field(const Spec& spec, std::string_view prefix, std::string_view digits, bool zeroFill) {
    const int length = static_cast<int>(prefix.size() + digits.size());
    const int fill = spec.width - length;
    if (!spec.left && !zeroFill) Pad(fill, ' ');
    Append(prefix);
    if (!spec.left && zeroFill) Pad(fill, '0');
    Append(digits);
    if (spec.left) Pad(fill, ' ');
  }

  void Append(std::string_view ascii) {
    for (const char c : ascii) out_ += static_cast<Unit>(static_cast<unsigned char>(c));
  }

  void Integer(const Spec& spec, std::uint64_t magnitude, int radix, bool upper,
               std::string_view sign) {
    char buffer[70];
    WriteInteger(magnitude, false, buffer, radix);
    std::string digits = buffer;
    if (upper) {
      for (auto& c : digits) c = AsciiUpper(c);
    }
    if (spec.precision == 0 && magnitude == 0) digits.clear();
    std::string prefix(sign);
    if (spec.alternate && magnitude != 0) {
      if (radix == 16) prefix += upper ? "0X" : "0x";
    }
    if (spec.precision > 0 && static_cast<int>(digits.size()) < spec.precision) {
      digits.insert(0, static_cast<size_t>(spec.precision) - digits.size(), '0');
    }
    if (spec.alternate && radix == 8 && (digits.empty() || digits[0] != '0')) {
      digits.insert(0, 1, '0');
    }
    Field(spec, prefix, digits, spec.zero && !spec.left && spec.precision < 0);
  }

  void Signed(const Spec& spec) {
    std::int64_t value;
    switch (spec.size) {
      case Size::kChar:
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
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    Integer(spec, magnitude, 10, false, negative ? "-" : spec.plus ? "+" : spec.space ? " " : "");
  }

  void Unsigned(const Spec& spec) {
    std::uint64_t value;
    switch (spec.size) {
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
    const int radix = spec.type == 'u' ? 10 : spec.type == 'o' ? 8 : 16;
    Integer(spec, value, radix, spec.type == 'X', "");
  }

  void Pointer(const Spec& spec) {
    const auto value = reinterpret_cast<std::uintptr_t>(va_arg(*args_, void*));
    Spec digits = spec;
    digits.precision = static_cast<int>(2 * sizeof(void*));
    digits.alternate = false;
    Integer(digits, value, 16, true, "");
  }

  void Char(const Spec& spec) {
    const unsigned value = va_arg(*args_, unsigned);
    Unit unit;
    if (WantsWide(spec)) {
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
    if (!spec.left) Pad(spec.width - 1, ' ');
    out_ += unit;
    if (spec.left) Pad(spec.width - 1, ' ');
  }

  void String(const Spec& spec) {
    std::basic_string<Unit> text;
    const size_t limit = spec.precision < 0 ? SIZE_MAX : static_cast<size_t>(spec.precision);
    if (WantsWide(spec)) {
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
    const int fill = spec.width - static_cast<int>(text.size());
    if (!spec.left) Pad(fill, ' ');
    out_ += text;
    if (spec.left) Pad(fill, ' ');
  }

  void Real(const Spec& spec) {
    double value;
    if (spec.size == Size::kLongDouble) {
      value = static_cast<double>(va_arg(*args_, long double));
    } else {
      value = va_arg(*args_, double);
    }
    const char type = spec.type;
    const bool upper = type == 'E' || type == 'F' || type == 'G' || type == 'A';
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    std::string digits;
    bool finite = std::isfinite(value);
    if (!finite) {
      digits = std::isnan(value) ? "nan" : "inf";
    } else {
      const int precision = spec.precision < 0 ? 6 : spec.precision;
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
          r = spec.precision < 0
                  ? std::to_chars(first, last, magnitude, std::chars_format::hex)
                  : std::to_chars(first, last, magnitude, std::chars_format::hex, precision);
          break;
      }
      digits.assign(first, r.ptr);
      if (type == 'a' || type == 'A') digits.insert(0, "0x");
      if (spec.alternate && digits.find('.') == std::string::npos &&
          (type == 'f' || type == 'F' || type == 'e' || type == 'E')) {
        const auto e = digits.find('e');
        digits.insert(e == std::string::npos ? digits.size() : e, ".");
      }
    }
    if (upper) {
      for (auto& c : digits) c = AsciiUpper(c);
    }
    const char* sign = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
    Field(spec, sign, digits, finite && spec.zero && !spec.left);
  }

  std::basic_string<Unit>& out_;
  va_list* args_;
  Unit typeUnit_ = 0;
};

}  // namespace

std::u16string FormatWide(const WCHAR* format, va_list args) {
  std::u16string out;
  va_list copy;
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
