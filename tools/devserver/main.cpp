// tallybrook-devserver: a local, in-memory stand-in for the Tallybrook API.
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "control.h"
#include "options.h"
#include "routes.h"
#include "seed.h"
#include "store.h"
#include "tokens.h"

using namespace tallybrook::devserver;

int main(int argc, char** argv) {
  // argv[0], the program name, is left out of the options.
  auto opts = ParseOptions(argc - 1, argv + 1);
  if (!opts) {
    std::fprintf(stderr, "tallybrook-devserver: %s (see --help)\n", opts.error().Text().c_str());
    // Exit status 2 for bad options, apart from 1 for a listen failure.
    return 2;
  }
  if (opts->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  // Signals are taken by one thread with sigwait, so they can stop the server cleanly.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked before any other thread starts, so every later thread inherits the mask and only
  // sigwait receives these signals.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a client that has closed its socket then returns an error rather than ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  // Start time in milliseconds since the Unix epoch, passed to the demo seeding.
  const Millis start = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  Store store;
  std::string demoTenant;
  if (opts->seed == "demo") demoTenant = SeedDemo(store, opts->password, start, opts->licenses);
  Tokens tokens(opts->tokenTTL);
  Control control;

  httplib::Server server;
  // Request bodies above 1 MiB are refused.
  server.set_payload_max_length(1 << 20);
  // Room for a benchmark's parallel clients and for requests held back by injected delays.
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  InstallRoutes(server, store, tokens, opts->testControl ? &control : nullptr, opts->prepared);

  const char* host = "127.0.0.1";
  int port = opts->port;
  // Port 0 takes any free port; the one chosen is printed on the first stdout line so a caller can
  // read it.
  if (port == 0) {
    port = server.bind_to_any_port(host);
    if (port <= 0) {
      std::fprintf(stderr, "tallybrook-devserver: cannot listen on %s\n", host);
      return 1;
    }
  } else if (!server.bind_to_port(host, port)) {
    std::fprintf(stderr, "tallybrook-devserver: cannot listen on %s:%d\n", host, port);
    return 1;
  }

  // Printed and flushed before the rest of the banner, so the URL is available at once on its own
  // line.
  std::printf("http://%s:%d\n", host, port);
  std::fflush(stdout);
  if (opts->seed == "demo") {
    std::printf("Demo organization \"Acme Tools\" (%lld licenses)\n",
                static_cast<long long>(store.Licensing(demoTenant).licenses));
    std::printf("  %s  %s (all permissions)\n", kDemoOwner.email, kDemoOwner.role);
    std::printf("  %s  %s (licenses.read, analytics.read)\n", kDemoViewer.email, kDemoViewer.role);
    std::printf("  password: %s\n", opts->password.c_str());
  } else {
    std::printf(
        "No data yet: create an organization with `tallybrook signup --server http://%s:%d`\n",
        host, port);
  }
  if (opts->testControl) std::printf("Test control is on: /_control/faults, /_control/requests\n");
  std::printf("Press Ctrl+C to stop.\n");
  std::fflush(stdout);

  // Detached: it waits for SIGINT or SIGTERM, then server.stop makes listen_after_bind return.
  std::thread([&server, stopSignals] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
  }).detach();

  // 0 after a stop from the signal thread; 1 when listening fails.
  const bool ok = server.listen_after_bind();
  return ok ? 0 : 1;
}
