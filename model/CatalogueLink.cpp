/*
 * Holds the installed catalogue as an unowned atomic pointer, shared by all callers.
 */
#include "model/CatalogueLink.h"

#include <atomic>

namespace {
std::atomic<WidgetCatalogue*> g_catalogue{nullptr};
}

void SetWidgetCatalogue(WidgetCatalogue* catalogue) { g_catalogue.store(catalogue); }
WidgetCatalogue* GetWidgetCatalogue() { return g_catalogue.load(); }
