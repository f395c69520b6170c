#pragma once

// Old options are still used as a fallback for libcurl before 7.85.
#ifndef CURL_DISABLE_DEPRECATION
#define CURL_DISABLE_DEPRECATION
#endif
#include <curl/curl.h>

#include <initializer_list>

#include "base/error.h"

// libcurl is opened at run time, on the first request, so that commands which never talk to the
// server do not pay for loading it and its dependencies at start-up. Only the header's types and
// constants are used at build time.
namespace tallybrook::api::detail {

// The entry points of libcurl this program calls.
struct Curl {
  CURLcode (*global_init)(long flags) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...) = nullptr;
  CURLcode (*easy_perform)(CURL* handle) = nullptr;
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...) = nullptr;
  void (*easy_cleanup)(CURL* handle) = nullptr;
  const char* (*easy_strerror)(CURLcode code) = nullptr;
  curl_slist* (*slist_append)(curl_slist* list, const char* item) = nullptr;
  void (*slist_free_all)(curl_slist* list) = nullptr;
  CURLU* (*url)() = nullptr;
  CURLUcode (*url_set)(CURLU* handle, CURLUPart part, const char* content,
                       unsigned int flags) = nullptr;
  void (*url_cleanup)(CURLU* handle) = nullptr;
};

// Opens the first of the libraries that loads and resolves every entry point. The library stays
// loaded for the life of the process. Does not initialise libcurl.
base::Result<Curl> OpenCurl(std::initializer_list<const char*> names);

// The process-wide libcurl: opened and globally initialised once, by whichever thread asks first.
// A failure is remembered too, so later requests fail the same way without retrying.
base::Result<const Curl*> LoadCurl();

}  // namespace tallybrook::api::detail
