// A widget catalogue for the tests: widgets with optional preference sets
// and categories, installed as the program's catalogue while it lives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/CeString.h"
#include "model/CWidgetPrefs.h"
#include "model/CatalogueLink.h"

namespace modeltest {

// Stands in for one catalogue entry: the id is fixed at construction, and GetWidgetPrefs returns
// null until SetPrefs has been called.
class FakeWidget : public CatalogueWidget {
 public:
  explicit FakeWidget(const CeString& id) : m_id(id) {}
  CeString GetWidgetId() const override { return m_id; }
  CWidgetPrefs* GetWidgetPrefs() const override { return m_prefs.get(); }
  // Gives the widget a preference set with these fields (id, send text) and
  // value lines.
  CWidgetPrefs* SetPrefs(const std::vector<std::pair<std::u16string, std::u16string>>& fields,
                         const std::vector<std::u16string>& lines) {
    // A second call destroys the earlier set, so pointers from an earlier SetPrefs or
    // GetWidgetPrefs must not be used after it.
    m_prefs = std::make_unique<CWidgetPrefs>();
    m_prefs->SetWidgetId(m_id);
    for (const auto& [id, send] : fields) {
      auto* field = new CPrefField;
      field->SetId(id.c_str());
      field->SetSend(send.c_str());
      m_prefs->AddField(field);
    }
    for (const std::u16string& line : lines) m_prefs->AddValue(line.c_str());
    return m_prefs.get();
  }

 private:
  CeString m_id;
  std::unique_ptr<CWidgetPrefs> m_prefs;
};

class FakeCategory : public CatalogueCategory {
 public:
  FakeCategory(const CeString& id, const CeString& name, bool subscribed)
      : m_id(id), m_name(name), m_subscribed(subscribed) {}
  CeString GetCategoryId() const override { return m_id; }
  CeString GetCategoryName() const override { return m_name; }
  // The icon path is built from the id, not the name: id "12" gives "12\main.png" when large and
  // "12\pref.png" otherwise.
  CeString GetIconName(bool large) const override {
    CeString name(m_id);
    name += large ? u"\\main.png" : u"\\pref.png";
    return name;
  }
  bool HasSubscribedWidget() const override { return m_subscribed; }
  void SetSubscribed(bool subscribed) { m_subscribed = subscribed; }

 private:
  CeString m_id;
  CeString m_name;
  bool m_subscribed;
};

class FakeCatalogue : public WidgetCatalogue {
 public:
  // The program's catalogue is a single link, so keep one FakeCatalogue alive at a time: a second
  // one takes over the link, and destroying either clears it.
  FakeCatalogue() { SetWidgetCatalogue(this); }
  ~FakeCatalogue() override { SetWidgetCatalogue(nullptr); }

  FakeWidget* AddWidget(const CeString& id) {
    // Each widget is allocated on its own, so the pointer returned stays valid when the vector
    // grows and until the catalogue is destroyed.
    m_widgets.push_back(std::make_unique<FakeWidget>(id));
    return m_widgets.back().get();
  }
  FakeCategory* AddCategory(const CeString& id, const CeString& name, bool subscribed) {
    m_categories.push_back(std::make_unique<FakeCategory>(id, name, subscribed));
    return m_categories.back().get();
  }

  CatalogueWidget* FindWidget(const WCHAR* widgetId) override {
    for (const auto& widget : m_widgets) {
      // Ids are compared as text and the first match wins, so a second widget added under the same
      // id is never found.
      if (widget->GetWidgetId() == widgetId) return widget.get();
    }
    return nullptr;
  }
  int GetCatalogueCategories(std::vector<CatalogueCategory*>& categories,
                             bool subscribedOnly) override {
    for (const auto& category : m_categories) {
      // Matches are appended without clearing the vector, and the result is the vector's full
      // size: one match added to a vector already holding two returns 3.
      if (!subscribedOnly || category->HasSubscribedWidget()) categories.push_back(category.get());
    }
    return static_cast<int>(categories.size());
  }
  void ApplySubscriptionStatus() override { ++applied; }
  void RemoveUnsubscribedContent() override { ++removed; }
  bool IsCurrent() const override { return current; }

  // These count the calls, so a test can tell whether the code under test asked for the work;
  // nothing else happens.
  int applied = 0;
  int removed = 0;
  // Whether the catalogue is that of the files now.
  bool current = true;

 private:
  std::vector<std::unique_ptr<FakeWidget>> m_widgets;
  std::vector<std::unique_ptr<FakeCategory>> m_categories;
};

}  // namespace modeltest
