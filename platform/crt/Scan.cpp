// swscanf and sscanf with the device's sizes: `l` stores 32 bits.
#include <cstdint>
#include <string>

#include "ce/crt.h"
#include "crt/CharClass.h"
#include "crt/CodePage.h"
#include "crt/NumberText.h"

namespace {

using ce::crt::IsSpace;

// The length prefix of a directive. What it selects depends on the conversion: kLong means 32 bits
// for an integer, double for a real and wide units for text.
enum class Size { kDefault, kChar, kShort, kLong, kLongLong, kPointer, kLongDouble, kWide };

// Walks the format and the input side by side, with pos_ as the place in the input. A conversion
// moves pos_ past what it read and, unless suppressed, stores through the next pointer in the
// argument list; the first one that fails ends the run.
template <class Unit>
class Scanner {
 public:
  Scanner(const Unit* text, va_list* args) : text_(text), args_(args) {}

  int Run(const Unit* f) {
    if (!text_ || !f) return -1;
    while (*f) {
      // A run of white space in the format matches any amount in the input, none included.
      if (IsSpace(Code(*f))) {
        while (IsSpace(Code(*f))) ++f;
        SkipSpace();
        continue;
      }
      if (*f != '%' || f[1] == '%') {
        if (*f == '%') ++f;
        // %% skips white space in the input first; other literal characters must match at once.
        if (*f == '%') SkipSpace();
        if (!text_[pos_]) return InputEnded();
        if (text_[pos_] != *f) return stored_;
        ++pos_;
        ++f;
        continue;
      }
      ++f;
      bool suppress = false;
      if (*f == '*') suppress = true, ++f;
      size_t width = 0;
      while (ce::crt::IsDigit(Code(*f))) width = width * 10 + (*f++ - '0');
      // No width, or a width of 0, means no limit; %c turns this into 1 below.
      if (!width) width = SIZE_MAX;
      Size size = Size::kDefault;
      if (*f == 'h') {
        ++f;
        size = Size::kShort;
        if (*f == 'h') ++f, size = Size::kChar;
      } else if (*f == 'l') {
        ++f;
        size = Size::kLong;
        if (*f == 'l') ++f, size = Size::kLongLong;
      } else if (*f == 'I' && f[1] == '6' && f[2] == '4') {
        // I64 and I32 are tested before the bare I, which would otherwise leave the 6 or 3 to be
        // taken as the conversion type.
        f += 3;
        size = Size::kLongLong;
      } else if (*f == 'I' && f[1] == '3' && f[2] == '2') {
        f += 3;
        size = Size::kLong;
      } else if (*f == 'I') {
        ++f;
        size = Size::kPointer;
      } else if (*f == 'L') {
        ++f;
        size = Size::kLongDouble;
      } else if (*f == 'w') {
        ++f;
        size = Size::kWide;
      }
      const Unit type = *f;
      // A format that ends inside a directive stops the run with the count so far.
      if (!type) break;
      ++f;
      bool ok;
      switch (type) {
        case 'd':
          ok = Integer(10, size, width, suppress);
          break;
        case 'i':
          ok = Integer(0, size, width, suppress);
          break;
        case 'u':
          ok = Integer(10, size, width, suppress);
          break;
        case 'o':
          ok = Integer(8, size, width, suppress);
          break;
        case 'x':
        case 'X':
          ok = Integer(16, size, width, suppress);
          break;
        case 'p':
          ok = Integer(16, Size::kPointer, width, suppress);
          break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
          ok = Real(size, width, suppress);
          break;
        case 's':
        case 'S':
          ok = Text(WantsWide(type, size), width, suppress, nullptr);
          break;
        case 'c':
        case 'C':
          ok = Chars(WantsWide(type, size), width == SIZE_MAX ? 1 : width, suppress);
          break;
        case '[': {
          std::u16string set;
          bool negate = false;
          if (*f == '^') negate = true, ++f;
          // A ] right after [ or [^ belongs to the set instead of closing it, so "%[]x]" matches ]
          // and x.
          if (*f == ']') set += *f++;
          while (*f && *f != ']') set += static_cast<char16_t>(Code(*f++));
          if (*f == ']') ++f;
          ok = Text(WantsWide('s', size), width, suppress, &set, negate);
          break;
        }
        case 'n':
          // %n reports the units consumed so far; it takes nothing from the input and does not add
          // to the result.
          if (!suppress) *va_arg(*args_, int*) = static_cast<int>(pos_);
          ok = true;
          break;
        default:
          return stored_;
      }
      // Gives -1 when the input ended before anything was converted: "" with "%d" gives -1 and "x"
      // gives 0. "5" with "%*d%d" also gives 0, because the suppressed 5 counts as converted.
      if (!ok) return failedOnEnd_ && !stored_ && !converted_ ? -1 : stored_;
    }
    return stored_;
  }

 private:
  static char32_t Code(Unit u) { return static_cast<std::make_unsigned_t<Unit>>(u); }

  void SkipSpace() {
    while (IsSpace(Code(text_[pos_]))) ++pos_;
  }

  int InputEnded() const { return stored_ || converted_ ? stored_ : -1; }

  // Records that the input ran out, which Run needs to choose between -1 and the count.
  bool AtEnd() {
    if (text_[pos_]) return false;
    failedOnEnd_ = true;
    return true;
  }

  // s/c: own width in the own format, the other width for S/C.
  static bool WantsWide(Unit type, Size size) {
    if (size == Size::kShort) return false;
    if (size == Size::kLong || size == Size::kWide) return true;
    const bool upper = type == 'S' || type == 'C';
    return (sizeof(Unit) == 2) != upper;
  }

  bool Integer(int base, Size size, size_t width, bool suppress) {
    SkipSpace();
    if (AtEnd()) return false;
    // White space was skipped above so that it does not count against the width: "  12345" with
    // "%3d" reads 123 and leaves 45.
    const auto parsed = ce::crt::ParseInteger(text_ + pos_, base, width, false);
    if (!parsed.found) return false;
    pos_ += parsed.used;
    ++converted_;
    // A suppressed conversion must not touch the argument list, or later ones would store through
    // the wrong pointers.
    if (suppress) return true;
    // Values wider than the field keep their low bits.
    const std::uint64_t bits = parsed.negative ? 0 - parsed.magnitude : parsed.magnitude;
    // The size decides how many bytes are written, so it must match the caller's pointer: 65537
    // with %hd stores 1.
    switch (size) {
      case Size::kChar:
        *va_arg(*args_, std::uint8_t*) = static_cast<std::uint8_t>(bits);
        break;
      case Size::kShort:
        *va_arg(*args_, std::uint16_t*) = static_cast<std::uint16_t>(bits);
        break;
      case Size::kLongLong:
        *va_arg(*args_, std::uint64_t*) = bits;
        break;
      case Size::kPointer:
        *va_arg(*args_, std::uintptr_t*) = static_cast<std::uintptr_t>(bits);
        break;
      default:
        *va_arg(*args_, std::uint32_t*) = static_cast<std::uint32_t>(bits);
        break;
    }
    ++stored_;
    return true;
  }

  bool Real(Size size, size_t width, bool suppress) {
    SkipSpace();
    if (AtEnd()) return false;
    const auto parsed = ce::crt::ParseReal(text_ + pos_, width, false);
    if (!parsed.found) return false;
    pos_ += parsed.used;
    ++converted_;
    if (suppress) return true;
    // Plain %f stores a float and %lf a double, unlike printf, where both take a double.
    if (size == Size::kLong) {
      *va_arg(*args_, double*) = parsed.value;
    } else if (size == Size::kLongDouble) {
      *va_arg(*args_, long double*) = parsed.value;
    } else {
      *va_arg(*args_, float*) = static_cast<float>(parsed.value);
    }
    ++stored_;
    return true;
  }

  // Stores one unit into a wide or narrow destination.
  template <class Dest>
  static Dest Convert(Unit u) {
    if constexpr (sizeof(Dest) == sizeof(Unit)) {
      return static_cast<Dest>(u);
    } else if constexpr (sizeof(Dest) == 2) {
      return ce::crt::FromCp1252(static_cast<unsigned char>(u));
    } else {
      const int b = ce::crt::ToCp1252(static_cast<char16_t>(u));
      return static_cast<Dest>(b < 0 ? '?' : b);
    }
  }

  bool Text(bool wide, size_t width, bool suppress, const std::u16string* set,
            bool negate = false) {
    // A set may itself match white space, so none is skipped for %[.
    if (!set) SkipSpace();
    if (AtEnd()) return false;
    auto accept = [&](Unit u) {
      // The terminator is refused before the set is asked, or a negated set would run past the end
      // of the text.
      if (!u) return false;
      if (!set) return !IsSpace(Code(u));
      const bool in = InSet(*set, Code(u));
      return negate ? !in : in;
    };
    size_t n = 0;
    while (n < width && accept(text_[pos_ + n])) ++n;
    if (!n) return false;
    if (!suppress) {
      if (wide) {
        auto* out = va_arg(*args_, char16_t*);
        for (size_t i = 0; i < n; ++i) out[i] = Convert<char16_t>(text_[pos_ + i]);
        // The terminator comes on top of the n units, so the destination needs one unit more than
        // the width.
        out[n] = 0;
      } else {
        auto* out = va_arg(*args_, char*);
        for (size_t i = 0; i < n; ++i) out[i] = Convert<char>(text_[pos_ + i]);
        out[n] = 0;
      }
      ++stored_;
    }
    pos_ += n;
    ++converted_;
    return true;
  }

  // A dash between two units makes a range with both ends included; at the end of the set it
  // stands for itself: "a-c-" takes a, b, c and the dash.
  static bool InSet(const std::u16string& set, char32_t c) {
    for (size_t i = 0; i < set.size(); ++i) {
      if (i + 2 < set.size() && set[i + 1] == '-') {
        if (c >= set[i] && c <= set[i + 2]) return true;
        i += 2;
      } else if (set[i] == c) {
        return true;
      }
    }
    return false;
  }

  // White space counts as input here and no terminator is written. Fewer units than asked still
  // succeed: "ab" with "%5c" stores 2.
  bool Chars(bool wide, size_t count, bool suppress) {
    if (AtEnd()) return false;
    size_t n = 0;
    while (n < count && text_[pos_ + n]) ++n;
    if (!suppress) {
      if (wide) {
        auto* out = va_arg(*args_, char16_t*);
        for (size_t i = 0; i < n; ++i) out[i] = Convert<char16_t>(text_[pos_ + i]);
      } else {
        auto* out = va_arg(*args_, char*);
        for (size_t i = 0; i < n; ++i) out[i] = Convert<char>(text_[pos_ + i]);
      }
      ++stored_;
    }
    pos_ += n;
    ++converted_;
    return true;
  }

  const Unit* text_;
  // A pointer, so that each va_arg advances the one list the conversions share.
  va_list* args_;
  size_t pos_ = 0;
  int stored_ = 0;
  int converted_ = 0;
  bool failedOnEnd_ = false;
};

template <class Unit>
int Scan(const Unit* text, const Unit* format, va_list args) {
  // The copy gives the scanner a real va_list to point at: where va_list is an array type, the
  // parameter is a plain pointer and &args has another type.
  va_list copy;
  va_copy(copy, args);
  const int n = Scanner<Unit>(text, &copy).Run(format);
  va_end(copy);
  return n;
}

}  // namespace

int vswscanf(const WCHAR* text, const WCHAR* format, va_list args) {
  return Scan(text, format, args);
}

int swscanf(const WCHAR* text, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = Scan(text, format, args);
  va_end(args);
  return n;
}

int ce_vsscanf(const char* text, const char* format, va_list args) {
  return Scan(text, format, args);
}

int ce_sscanf(const char* text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = Scan(text, format, args);
  va_end(args);
  return n;
}
