// The flag parser and dispatch over a small tree; the words are the input's lines.
#include <sstream>

#include "cli/cli.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = nolk::fuzz::Text(data, size);
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == '\n') {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  // A last line without a line end still counts, while a final line end adds no empty word. An
  // empty line inside does: "a\n\nb" gives "a", "" and "b".
  if (!word.empty()) words.push_back(word);

  nolk::cli::App app("nolk", "CLI for fuzzing", "0.1.0");
  // The flags are given the addresses of these locals, so they must live until Run returns. Being
  // made anew for each input, they carry no value from one input to the next.
  std::string registry;
  bool all = false;
  int limit = 0;
  std::vector<std::string> labels;
  auto& work = app.Root().AddCommand("work", "Show status");
  work.StringFlag("registry", "Path to repos.yaml", &registry);
  work.BoolFlag("all", "Everything", &all);
  work.IntFlag("limit", "How many", &limit);
  work.StringsFlag("label", "Labels", &labels);
  work.Action([] { return nolk::Ok(); });
  auto& dev = app.Root().AddCommand("dev", "Development tools");
  bool on = true;
  auto& task = dev.AddCommand("task", "Show a task");
  task.BoolFlag("claim", "Claim it", &on);
  task.Action([] { return nolk::Ok(); });
  dev.AddCommand("api", "API tools").AddCommand("sync", "Sync").Action([] { return nolk::Ok(); });
  std::ostringstream out;
  (void)app.Run(words, out);
  return 0;
}
