// The subscription upload that the change list drives: the server layer's
// subscription transaction implements it and installs a factory at start.
// The data model only starts it and reads its outcome.
#pragma once

#include <memory>

#include "ce/types.h"

class PendingChangesSnapshot;
class ProgressListener;

class SubscriptionUpload {
 public:
  // Results of Execute.
  static constexpr SHORT kAccepted = 0;
  static constexpr SHORT kFailed = 2;
  static constexpr SHORT kServerReset = 3;  // the server's list was downloaded instead
  static constexpr SHORT kNewUserId = 4;    // rebuild the changes and call again
  static constexpr SHORT kRejected = 5;     // the server refused the changes

  virtual ~SubscriptionUpload() = default;

  // Uploads the changes of changesPath with the complete subscription list
  // and stores the server's answer in answerPath (answerStored set when it
  // did). snapshot holds the pending files as they were when the upload
  // began: the request body is built from it, and whatever the transaction
  // deletes afterwards it deletes only while they are unchanged.
  virtual SHORT Execute(const WCHAR* changesPath, const WCHAR* answerPath, bool* answerStored,
                        bool* newUserId, ProgressListener* progress,
                        PendingChangesSnapshot& snapshot) = 0;
  // Whether the last request failed without an answer from the server.
  virtual bool HasTransportError() const = 0;
  // Whether the server named a subscription error other than sub-4.
  virtual bool HadSubscriptionError() const = 0;
};

using SubscriptionUploadFactory = std::unique_ptr<SubscriptionUpload> (*)();

// Null removes the factory.
void SetSubscriptionUploadFactory(SubscriptionUploadFactory factory);
// Null when no factory is installed.
std::unique_ptr<SubscriptionUpload> CreateSubscriptionUpload();
