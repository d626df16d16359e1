// The data model's view of the program's in-memory widget catalogue.
//
// The catalogue (the widget sources, categories and sponsor records of the
// content layer) is built above the data model, which reaches it only
// through these interfaces: the subscription change list and status store
// look widgets up for their preferences, and the category order list walks
// the categories. The content layer implements them on its own classes and
// installs its catalogue at start; without one installed the data model
// sees an empty catalogue.
#pragma once

#include <vector>

#include "ce/types.h"
#include "core/CeString.h"

class CWidgetPrefs;

// One widget of the catalogue.
class CatalogueWidget {
 public:
  virtual ~CatalogueWidget() = default;
  // The widget id of widgets.xml, as decimal text.
  virtual CeString GetWidgetId() const = 0;
  // Its preference definition with the stored values; null when the widget
  // has no preference definition.
  virtual CWidgetPrefs* GetWidgetPrefs() const = 0;
};

// One category of the catalogue.
class CatalogueCategory {
 public:
  virtual ~CatalogueCategory() = default;
  virtual CeString GetCategoryId() const = 0;
  virtual CeString GetCategoryName() const = 0;
  // The icon file relative to support\graphics\categories: the category id
  // followed by \main.png (large) or \pref.png (small).
  virtual CeString GetIconName(bool large) const = 0;
  // Whether a subscribed widget belongs to it.
  virtual bool HasSubscribedWidget() const = 0;
};

// The sponsor content shown in the home page's sponsor row.
class SponsorRecord {
 public:
  virtual ~SponsorRecord() = default;
  virtual CeString GetSponsorText() const = 0;
  virtual CeString GetSponsorImagePath() const = 0;
};

class WidgetCatalogue {
 public:
  virtual ~WidgetCatalogue() = default;
  // The first widget whose id equals the text exactly; null when none.
  virtual CatalogueWidget* FindWidget(const WCHAR* widgetId) = 0;
  // Appends the categories in catalogue order (only those holding a
  // subscribed widget when asked) and returns the new size of the list.
  virtual int GetCatalogueCategories(std::vector<CatalogueCategory*>& categories,
                                     bool subscribedOnly) = 0;
  // Applies the subscription status file to the widgets and categories.
  virtual void ApplySubscriptionStatus() = 0;
  // Removes the content and preference values of the widgets unsubscribed
  // since the status was last applied.
  virtual void RemoveUnsubscribedContent() = 0;
  // Whether the catalogue and the subscription status it holds are those of
  // the files now: what is built from one that is not must not be saved
  // over the files.
  virtual bool IsCurrent() const { return true; }
};

// The program's catalogue; null when none is installed. The catalogue must
// outlive every use, so a program installs it once and removes it (null)
// only at exit.
void SetWidgetCatalogue(WidgetCatalogue* catalogue);
WidgetCatalogue* GetWidgetCatalogue();
