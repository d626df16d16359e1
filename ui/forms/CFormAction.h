// What submitting a form means: a submit or not, by post or not, to which
// address, with the submitted fields' ids and values in row order. The form
// view hands a new one to its host window with command 1025; the host owns
// it from then on.
#pragma once

#include "ce/types.h"
#include "core/CeString.h"
#include "core/SimpleArray.h"

class CFormAction {
 public:
  CFormAction(bool submit, bool post, const CeString& url)
      : m_submit(submit ? 1 : 0), m_post(post ? 1 : 0), m_url(url) {}
  CFormAction(const CFormAction&) = delete;
  CFormAction& operator=(const CFormAction&) = delete;

  void AddParam(const CeString& name, const CeString& value);

  bool IsSubmit() const { return m_submit != 0; }
  bool IsPost() const { return m_post != 0; }
  // The server's address for the values; whoever sends to it checks it.
  CeString GetUrl() const { return m_url; }
  int GetParamCount() const { return m_names.GetSize(); }
  CeString GetParamName(int i) const { return m_names[i]; }
  CeString GetParamValue(int i) const { return m_values[i]; }

 private:
  SHORT m_submit;
  SHORT m_post;
  CeString m_url;
  SimpleArray<CeString> m_names;
  SimpleArray<CeString> m_values;
};
