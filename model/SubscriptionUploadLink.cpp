/*
 * Keeps the upload factory in an atomic pointer, loaded once per creation so that test and call
 * use the same one.
 */
#include "model/SubscriptionUploadLink.h"

#include <atomic>

namespace {
std::atomic<SubscriptionUploadFactory> g_factory{nullptr};
}

void SetSubscriptionUploadFactory(SubscriptionUploadFactory factory) { g_factory.store(factory); }

std::unique_ptr<SubscriptionUpload> CreateSubscriptionUpload() {
  const SubscriptionUploadFactory factory = g_factory.load();
  return factory != nullptr ? factory() : nullptr;
}
