/*
 * Keeps one stop token per thread; ScopedStopToken swaps a new one in and restores the previous
 * one when it ends, so scopes nest.
 */
#include "base/stop.h"

#include <utility>

namespace tallybrook::base {
namespace {

thread_local std::stop_token current;

}  // namespace

std::stop_token CurrentStopToken() { return current; }

ScopedStopToken::ScopedStopToken(std::stop_token token)
    : previous_(std::exchange(current, std::move(token))) {}

ScopedStopToken::~ScopedStopToken() { current = std::move(previous_); }

}  // namespace tallybrook::base
