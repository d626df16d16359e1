// The scriptable engine: it shows nothing and does what the test says the
// page does (ce/htmlviewtest.h).
#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "ce/htmlviewtest.h"
#include "crt/Utf16.h"
#include "fs/PathMap.h"
#include "htmlview/Engine.h"
#include "htmlview/Targets.h"

namespace ce::htmlview {
namespace {

class FakeEngine;

// The addresses of a page's links (<a href="...">), in document order.
std::vector<std::u16string> LinksOf(const std::string& page) {
  std::vector<std::u16string> links;
  auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  // The lowercase copy has the same length as the page, so offsets found in it are valid in the
  // original, from which the address is cut with its case intact.
  std::string text(page.size(), ' ');
  std::transform(page.begin(), page.end(), text.begin(), lower);
  for (size_t at = text.find("<a"); at != std::string::npos; at = text.find("<a", at + 2)) {
    // A blank must follow, so that "<abbr" or "<area" is not taken for a link.
    if (at + 2 >= text.size() || !std::isspace(static_cast<unsigned char>(text[at + 2]))) continue;
    const size_t end = text.find('>', at);
    const size_t href = text.find("href=", at);
    if (end == std::string::npos || href == std::string::npos || href > end) continue;
    size_t from = href + 5;
    // A blank stands for "no quote": the value then ends at the first white space or at the tag's
    // end. HREF=Next.htm target=x gives "Next.htm".
    const char quote = page[from] == '"' || page[from] == '\'' ? page[from++] : ' ';
    size_t to = from;
    while (to < end && page[to] != quote &&
           (quote != ' ' || !std::isspace(static_cast<unsigned char>(page[to]))))
      ++to;
    links.push_back(crt::ToUtf16(page.substr(from, to - from)));
  }
  return links;
}

// Guards the Fakes map and, through WithFake, keeps a fake alive while a test function uses it.
std::mutex& FakesLock() {
  static std::mutex m;
  return m;
}
// The pointers are not owned: each fake enters itself when constructed and leaves when destroyed.
std::map<HWND, FakeEngine*>& Fakes() {
  static std::map<HWND, FakeEngine*> fakes;
  return fakes;
}

// Stands in for a page engine. The control drives it through the Engine overrides, while tests
// reach the same object through WithFake to read its records or make it post events. load_ is the
// state that ties them together: Load sets it, and Complete, Stop and Clear return it to 0.
class FakeEngine : public Engine {
 public:
  FakeEngine(HWND content, std::shared_ptr<EngineSink> sink)
      : display_(GetParent(content)), sink_(std::move(sink)) {
    std::lock_guard lock(FakesLock());
    Fakes()[display_] = this;
  }
  ~FakeEngine() override {
    // Waits for a running WithFake call to end before the entry goes, so no test function is left
    // with a dead object.
    std::lock_guard lock(FakesLock());
    Fakes().erase(display_);
  }

  void Load(uint64_t id, uint64_t document, const std::string& target) override {
    load_ = id;
    document_ = document;
    target_ = target;
    ++loads_;
    bytes_.reset();
    std::u16string path;
    // Only targets with a device path are read. For others, or when the file cannot be opened,
    // bytes_ stays empty, yet the load still completes as usual.
    if (DevicePathOf(target, &path, nullptr)) {
      std::filesystem::path host = fs::HostPath(path.c_str());
      std::ifstream in(host, std::ios::binary);
      if (!host.empty() && in) {
        std::ostringstream all;
        all << in.rdbuf();
        bytes_ = all.str();
      }
    }
    links_ = bytes_ ? LinksOf(*bytes_) : std::vector<std::u16string>{};
    focusedLink_ = -1;
    // With auto-completion the events are posted before Load returns; otherwise the load waits for
    // CompleteLoad.
    if (autoComplete_) Complete();
  }
  // With load_ at 0, a later Complete posts nothing.
  void Stop() override { load_ = 0; }
  void Clear(uint64_t document) override {
    load_ = 0;
    document_ = document;
    target_.clear();
    fields_.clear();
    links_.clear();
    focusedLink_ = -1;
  }
  void Place(const RECT&, bool) override {}
  bool ArrowKey(UINT) override { return arrowsUsed_; }
  // The fake's page shows every link at once: Up and Down go from link to
  // link as Tab does, stopping at the ends.
  void KeyDown(UINT vk, bool shift) override {
    const int n = static_cast<int>(links_.size());
    if (vk == VK_RETURN) {
      if (focusedLink_ >= 0) Link(links_[focusedLink_]);
      return;
    }
    // Down and Tab step forward, Up and Shift+Tab step back, and other keys give 0 and are
    // ignored.
    int step = vk == VK_DOWN || (vk == VK_TAB && !shift) ? 1 : vk == VK_UP || vk == VK_TAB ? -1 : 0;
    if (step == 0 || n == 0) return;
    // With no focus yet, a forward step enters at the first link and a backward one at the last.
    // With 3 links, Down on index 2 gives 3, which is out of range, so the focus stays.
    int to = focusedLink_ < 0 ? (step > 0 ? 0 : n - 1) : focusedLink_ + step;
    if (to >= 0 && to < n) focusedLink_ = to;
  }
  void FieldText(int index, const std::u16string& text) override {
    if (index >= 0 && index < static_cast<int>(fields_.size())) fields_[index] = text;
  }
  void Requested(UINT msg, WPARAM wParam, const std::u16string& address) override {
    // wParam is recorded for DTM_NAVIGATE only; other messages store 0.
    requests_.push_back({msg, address, msg == DTM_NAVIGATE ? wParam : 0});
  }

  // Ends the pending load by posting kCommitted and then kFinished with the same ids. When the
  // navigate-complete step is dropped, only kFinished goes out, marked alone. Returns false when
  // no load is pending, so a second call does nothing.
  bool Complete() {
    if (!load_) return false;
    if (!dropNavigateComplete_) sink_->Post(MakeEvent(EngineEvent::kCommitted, document_, load_));
    EngineEvent finished = MakeEvent(EngineEvent::kFinished, document_, load_);
    finished.alone = dropNavigateComplete_;
    sink_->Post(std::move(finished));
    load_ = 0;
    return true;
  }
  void Link(const std::u16string& href) {
    std::string address = crt::ToUtf8(href);
    // An address counts as relative only if it has no leading slash or backslash, no colon, and
    // would be taken for a file.
    bool relative = !href.empty() && href[0] != u'/' && href[0] != u'\\' &&
                    CanonicalTarget(address).rfind("file://", 0) == 0 &&
                    address.find(':') == std::string::npos;
    if (relative) {
      // Beside the page: its folder, the query left out.
      std::string base = target_.substr(0, target_.find('?'));
      address = base.substr(0, base.rfind('/') + 1) + address;
    }
    EngineEvent e = MakeEvent(EngineEvent::kLink, document_);
    e.text = CanonicalTarget(address);
    sink_->Post(std::move(e));
  }
  void Image(const std::string& address) {
    EngineEvent e = MakeEvent(EngineEvent::kInlineImage, document_);
    e.text = address;
    sink_->Post(std::move(e));
  }
  // Reports the inputs and remembers their texts in the same order, so an index given to FieldText
  // names the same input as in the event.
  void Fields(const std::vector<htmltest::Field>& fields) {
    EngineEvent e = MakeEvent(EngineEvent::kFields, document_);
    fields_.clear();
    for (const auto& f : fields) {
      e.fields.push_back({f.rect, f.visible, f.password, f.text});
      fields_.push_back(f.text);
    }
    sink_->Post(std::move(e));
  }
  void Focus(int index) {
    EngineEvent e = MakeEvent(EngineEvent::kFocusField, document_);
    e.index = index;
    sink_->Post(std::move(e));
  }

  HWND display_;
  std::shared_ptr<EngineSink> sink_;
  // 0 means that no load is pending, so real load ids must not be 0.
  uint64_t load_ = 0;
  uint64_t document_ = 0;
  std::string target_;
  int loads_ = 0;
  // No value means that no file was read, which differs from an empty file.
  std::optional<std::string> bytes_;
  std::vector<htmltest::Request> requests_;
  std::vector<std::u16string> fields_;
  std::vector<std::u16string> links_;
  // An index into links_, or -1. It is reset whenever links_ is replaced, which keeps it in range.
  int focusedLink_ = -1;
  bool autoComplete_ = true;
  bool dropNavigateComplete_ = false;
  bool arrowsUsed_ = false;
};

// Runs `fn` on the control's fake engine, when it has one.
template <class Fn>
auto WithFake(HWND display, Fn fn) -> decltype(fn(std::declval<FakeEngine&>())) {
  // Held while fn runs and not recursive: nothing fn calls, a sink's Post included, may come back
  // here or destroy a fake on the same thread.
  std::lock_guard lock(FakesLock());
  auto it = Fakes().find(display);
  // Without a fake the caller gets an empty value of fn's result type: false, 0, an empty string
  // or list, or no value.
  if (it == Fakes().end()) return decltype(fn(std::declval<FakeEngine&>()))();
  return fn(*it->second);
}

}  // namespace

std::unique_ptr<Engine> MakeFakeEngine(HWND content, std::shared_ptr<EngineSink> sink) {
  return std::make_unique<FakeEngine>(content, std::move(sink));
}

}  // namespace ce::htmlview

namespace ce::htmltest {

using htmlview::FakeEngine;
using htmlview::WithFake;

void UseEngine(const std::string& name) { htmlview::ChooseEngine(name); }

std::vector<Request> Requests(HWND display) {
  // The lambda returns by value, so the caller gets a copy made under the lock.
  return WithFake(display, [](FakeEngine& f) { return f.requests_; });
}
std::string LoadingTarget(HWND display) {
  // Empty once the load has completed or stopped, although target_ still holds the page's address
  // for resolving links.
  return WithFake(display, [](FakeEngine& f) { return f.load_ ? f.target_ : std::string(); });
}
int LoadCount(HWND display) {
  return WithFake(display, [](FakeEngine& f) { return f.loads_; });
}
std::optional<std::string> LoadedBytes(HWND display) {
  return WithFake(display, [](FakeEngine& f) { return f.bytes_; });
}
void SetAutoComplete(HWND display, bool on) {
  // Applies from the next Load on; a load already pending still needs CompleteLoad.
  WithFake(display, [&](FakeEngine& f) { f.autoComplete_ = on; });
}
void DropNavigateComplete(HWND display, bool drop) {
  WithFake(display, [&](FakeEngine& f) { f.dropNavigateComplete_ = drop; });
}
bool CompleteLoad(HWND display) {
  return WithFake(display, [](FakeEngine& f) { return f.Complete(); });
}
void TapLink(HWND display, const std::u16string& href) {
  WithFake(display, [&](FakeEngine& f) { f.Link(href); });
}
void RequestImage(HWND display, const std::string& address) {
  WithFake(display, [&](FakeEngine& f) { f.Image(address); });
}
void SetFields(HWND display, const std::vector<Field>& fields) {
  WithFake(display, [&](FakeEngine& f) { f.Fields(fields); });
}
void FocusField(HWND display, int index) {
  WithFake(display, [&](FakeEngine& f) { f.Focus(index); });
}
std::vector<std::u16string> FieldTexts(HWND display) {
  return WithFake(display, [](FakeEngine& f) { return f.fields_; });
}
std::u16string FocusedLink(HWND display) {
  return WithFake(display, [](FakeEngine& f) {
    return f.focusedLink_ >= 0 ? f.links_[f.focusedLink_] : std::u16string();
  });
}
void SetArrowsUsed(HWND display, bool used) {
  WithFake(display, [&](FakeEngine& f) { f.arrowsUsed_ = used; });
}

}  // namespace ce::htmltest
