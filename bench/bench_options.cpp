// Options XML files of 100 KB, 1 MB and 10 MB (10, 100 and 1 000 nodes of 100 properties each;
// the argument is the number of nodes), each measure beside its baseline in this binary:
//   BM_ExpatRawParse (baseline) vs BM_OptionsParseIntoStorage and BM_OptionsLoadAll: the parser
//     alone over the bytes in memory, against the storage's read of the file into its records
//     and the whole tree loaded. Goal: the load at most 1.5x.
//   BM_OptionsLoadAll's held_per_file_byte: the heap that the loaded tree and its storage keep
//     (mmapped blocks included) over the file's size. Goal: at most 2.
//   BM_WriteFsyncRename (baseline) vs BM_OptionsSaveWhole: the same bytes written to a new file
//     with write, made durable with fsync and renamed over the file, against the storage's save
//     of the loaded tree. Goal: at most 1.5x. BM_WriteFsyncRenameSyncFolder: the same with the
//     folder synced after the rename, as the save does (the rename itself survives a crash only
//     so): the least a durable save can do.
//   BM_LongAttributeExpatRawParse (baseline) vs BM_LongAttributeParseIntoStorage: a file whose one
//     attribute is 40 MB long. Goal: at most 1.5x.
//
// Counters: bytes_per_second is the file's size per iteration; held_MB is the heap that the
// loaded tree and its storage keep; peak_rss_MB is the process's peak resident size so far.
//
// The heap is counted with glibc's mallinfo2: uordblks (the blocks in use in every arena, with
// their headers) plus hblkhd (the blocks mapped on their own, such as the storage's table of
// record identities). Freed blocks that wait in the thread's small cache count as in use; they
// are a few kilobytes at most.
//
// Where it stands at 1 000 nodes (medians of 5, the earlier code's binary run in turns with
// this one on a shared machine at load 6-14):
//   load (four runs): 84.3-93.2 ms against 68.2-77.0 ms (1.09-1.34x; the earlier code
//     1.19-1.90x in the same runs).
//   save: 13.8-18.2 ms wall against 13.7-13.8 ms (1.01-1.32x; the earlier code 0.80-1.50x). In
//     CPU time about 10 ms against 4-5 ms: the baseline's CPU is the kernel copying 10 MB into
//     the page cache, which the save pays too; the rest is making the 10 MB from 100 000 records
//     spread over the heap. The wall time is close because each 1 MB piece goes to the disk
//     while the next is made. Below 1 MB the save's fixed steps show (the target checked before
//     writing, a new temporary name, the folder scanned for stale temporaries, owner and mode
//     copied, the folder synced after the rename; the baseline does none of them).
//   save at 10 and 100 nodes (one machine shared with five builds, medians of 5 and 9, the rows
//   interleaved, four runs): wall times follow the disk's fsync latency, not the work. At 100
//     nodes the save took 4.1-13.3 ms against 1.5-5.3 ms (write, fsync, rename) and 2.3-3.3 ms
//     (with the folder's sync): 0.8x to 7.4x from run to run with the same binary; at 10 nodes
//     1.4-4.1 ms against 1.0-4.5 ms and 0.8-1.1 ms. In CPU, which the disk does not move: 100
//     nodes 1.65-2.03 ms against 0.51-0.77 ms, 10 nodes 0.44-0.59 ms against 0.20-0.31 ms. The
//     difference is the save's own work: 1 MB of XML made from 10 000 records (about 1 ms), the
//     second fsync (the folder's: 0.2-0.4 ms in a trace, the file's 1.2-1.5 ms), the target
//     checked and the folder scanned for stale temporaries. Against one fsync the folder's sync
//     alone is 15-30 % of the floor, and making the bytes cannot overlap a write of a single
//     piece, so below 1 MB the ratio sits about 1.5-2x on a quiet disk and cannot be told from
//     the disk's noise on this machine; 1.5x is not shown to be met (the 1 000-node save meets
//     it: 1.0-1.3x).
//   Against the floor that does the same syncs (BM_WriteFsyncRenameSyncFolder; two later runs,
//     load 4-8, medians of 5, the rows interleaved): 10 nodes 0.84-0.98 ms against 0.74-0.91 ms
//     wall (0.92x and 1.31x; against write, fsync and rename alone 1.5x and 1.9x), 0.38-0.39 ms
//     against 0.25 ms CPU (1.5-1.6x); 100 nodes 2.68-2.70 ms against 1.67-1.76 ms wall (1.53x and
//     1.60x), 1.36-1.51 ms against 0.59-0.60 ms CPU (2.3-2.5x). The durable save's floor is met
//     at 10 nodes; at 100 the 0.8-0.9 ms of CPU over the floor is making the 1 MB of XML from its
//     10 000 records, which a single piece cannot overlap with its write (from 1 000 nodes on,
//     its parts overlap and the ratio is 1.0-1.3x).
//   The text streamed in pieces of about 128 KB (the writer takes each without a copy; no buffer
//     of 1 MB mapped and faulted in per save, twice): the earlier code's binary and this one run
//     in turns, medians of 5, the rows interleaved, two rounds (load 7-9). 100 nodes: 2.12 ms
//     against 1.52 ms wall (1.39x; the earlier code 2.67 ms against 1.58 ms, 1.69x, and 3.49 ms
//     against 1.85 ms, 1.89x), 1.15 ms against 0.52 ms CPU (2.2x; earlier 1.53-1.68 ms, 2.6x); in
//     the other round the floor's fsync went to 10.7 ms (save 2.87 ms, earlier 3.49 ms). 10 nodes
//     0.80 ms against 0.86 ms (0.93x; earlier 1.29x and 1.38x; in the other round 3.25 ms against
//     0.88 ms, a run of slow fsyncs); 1 000 nodes 15.0 and 25.3 ms against 12.9 and 20.6 ms (1.16x
//     and 1.23x; earlier 1.18x and 1.23x). Starting the disk's write-back every 128 or 256 KB
//     instead of every 1 MB (tried) did not shorten the 100-node save and cost 10-30 % more CPU
//     at 1 000 nodes on a busy disk (each start waits while the disk's queue is full).
//   The save's own CPU cut: a property element's start (its name checked and escaped) made once
//     per place of a node and used again while sibling nodes hold the same name there (not again
//     for each of the 10 000 records; kept for the save only, so no memory is held between
//     saves); the start of a property's line, and the whole line of a number or a Boolean, put
//     together in one buffer and added to the text at once; a double's text made in one buffer;
//     the temporary file's name drawn from one generator seeded once (opening the system's
//     random source at every save cost 6 us); the target stated once per step. Making the text
//     alone (sent nowhere; a throwaway row, the binaries in turns, seven rounds, load 1.7-6):
//     100 nodes 0.36-0.42 ms before, 0.26-0.31 ms after (0.36 against 0.26 ms in the three quiet
//     rounds); 1 000 nodes 3.6-4.3 ms before, 2.6-2.9 ms after. The bytes written are the same.
//   Against BM_WriteFsyncRenameSyncFolder at 100 nodes (the earlier code's binary and this one
//     run in turns, medians of 5, the rows interleaved, nineteen rounds, load 1.0-8.7): 1.21-1.47x
//     in seventeen rounds, the median round 1.32x; over 1.5x in two: 1.76x when the floor's syncs
//     were quickest (2.78 ms against 1.58 ms) and 2.72x when builds started during the row and
//     the save's syncs went slow (6.75 ms against 2.48 ms). The earlier code in the same sessions
//     (twenty rounds) 1.09-1.80x, median 1.42x, six rounds over 1.5x. CPU 0.71-1.40 ms against
//     0.33-0.76 ms, median 1.04 ms (the earlier code 0.87-1.96 ms, median 1.22 ms). What stays
//     over the floor, 0.4-0.5 ms of CPU: about 0.27 ms making the text (a third of it the
//     shortest digits of 2 000 doubles and copying), the save's other system calls (the target
//     checked, the temporary file made and locked, the folder scanned for stale temporaries,
//     owner and mode kept: about 20 calls the floor does not make, 2-3 us each on this virtual
//     machine) and eight writes of 128 KB against one of 1 MB: 1.3-1.4x of a floor of 1.5-1.7 ms
//     before the disk's spread, which decides whether a round lands under 1.5x or over it; no
//     way found to overlap the making with the writes on this machine (below). At 10 nodes
//     (three rounds) 0.91x, 1.38x and 1.68x (the earlier code 1.06x, 1.18x and 1.36x), CPU
//     0.29-0.38 ms against 0.21-0.24 ms (earlier 0.40-0.42 ms against 0.23-0.31 ms): the disk's
//     latency decides there. At 1 000 nodes 1.15x, 1.24x and 1.27x (the earlier code 1.37x,
//     1.37x and 1.51x).
//   A writer thread (the temporary file made, and each part of the text written, on a thread
//     of its own while the next part is made) was tried and was slower here: 3.2-4.6 ms against
//     a floor of 1.8-2.6 ms (1.7-2.3x) where the same code writing in turn took 1.9-2.7 ms; a
//     hand-over wakes another processor (a round trip costs about 23 us on this virtual machine, a
//     thread's start and join 30-60 us), and the making thread's CPU grew by about 0.3 ms.
//   A writer thread for the later pieces of a large file (from 2 MB on; below it a save writes in
//     turn as before): on a machine whose disk syncs quickly (the 10 MB fsync 0.6-3 ms) and whose
//     file system discards the old file's blocks at the rename (about 5 ms, in both rows), the
//     save of 1 000 nodes was the making of the text (about 3.5 ms of the save's own CPU) plus
//     the kernel's copy of it (about 2.3 ms) plus what both rows share, 1.39x, 1.47x and 1.32x
//     of the floor (13.5-14.3 ms against 9.2-10.3 ms) and 1.49-1.69x in earlier runs; with the
//     copy and the write-back's start on the thread, in turns with the code before, medians of
//     5: 14.1, 11.5 and 11.4 ms against 10.2, 9.7 and 9.6 ms (1.38x, 1.18x, 1.18x). 100 nodes
//     (1 MB) unchanged.
//   The disk's write-back started every 256 KB instead of every 1 MB (a 1 MB file was left wholly
//     to the save's sync): the two binaries in turns, medians of 5, the rows interleaved, three
//     rounds on a quiet machine (load about 1): 100 nodes 1.38x, 1.41x and 1.33x (1.78-2.06 ms
//     against 1.29-1.46 ms) where the code before read 1.53x, 1.56x and 1.57x (2.04-2.10 ms
//     against 1.31-1.37 ms), CPU 1.17-1.33 ms against 1.09-1.15 ms; 1 000 nodes 1.16x, 1.20x,
//     1.22x against 1.34x, 1.16x, 1.14x before (CPU alike). 10 nodes (100 KB) unchanged.
//   Load at 10 nodes (a file of 100 KB, read rather than mapped): the load read the file into a
//     block of its own and the parser copied it into its buffer, so each load took two blocks of
//     the file's size from the heap and gave them back. In instructions (callgrind, per load) that
//     is little: 10.66 M against 10.53 M now, the raw parse 9.03 M, and the parts that do not
//     grow with the file (found from the 1- and 10-node files) 0.23 M against the raw parse's
//     0.04 M, mostly the property names taken once. In time it is not: where the heap had been
//     given back to the system (glibc trims its top once more than 128 KB is free there), the next
//     load grew it again and each new page cost a fault, 20-70 us each on this virtual machine
//     (a throwaway program: 200 KB taken, touched and given back 1.1-1.5 ms a round, 3 us without
//     the trim); with the storage freed inside the timed loop the 10-node read took 1.5-1.9 ms
//     against 0.8 ms for the same bytes from memory. Now the file is read straight into the
//     parser's buffer: one block, as the raw parse takes, and no copy. The two binaries in turns,
//     medians of 5, rows in random turns (--benchmark_enable_random_interleaving), four rounds at
//     load 8-11: BM_OptionsParseIntoStorage/10 1.00-1.52 ms before (three rounds of four at
//     1.46-1.52 ms), 0.94-1.36 ms after; against the raw parse 1.18-1.85x, median 1.38x, before,
//     1.12-1.42x, median 1.19x, after; BM_OptionsLoadAll/10 0.96-1.51x (median 1.30x) before,
//     0.95-1.28x (median 1.09x) after; at 100 nodes (mapped, unchanged) 1.21-1.45x both. On this
//     machine a row's repetitions fall into a quick and a slow mode (about 1.5x apart, in the raw
//     parse too, with no page fault counted), so one whole run's 10-node ratio can read 0.8x or
//     2x whichever rows the slow spells hit.
//   Save at 100 nodes in those rounds: 1.47x and 1.46x before, 1.52x and 1.58x after (the save
//     unchanged), CPU 1.85-2.45 ms against 0.76-1.09 ms. Beside the write, fsync, rename and
//     folder sync, a save makes the text (about 0.3 ms) and makes about 18 more system calls (a
//     trace): the target stated four times and opened once to probe it, the temporary file
//     locked and stated, the folder opened and read for stale temporaries, the mode copied, a dup.
//   held_per_file_byte: 1.71 (1.74 at 100 nodes, 1.88 at 10; it was 3.57). Per property (100
//     bytes of this file; two in five are Strings of 117 characters on average) the heap keeps
//     171 bytes: the storage's record (48 with the heap's header), its ASCII text (51 on
//     average) and its identity's slot (8); the tree's table entry (32) and buckets (26); the
//     nodes and names 7. The tree holds no value of a property that is as stored: it reads the
//     value from the storage when asked for, and keeps a stub with its own copy only from a
//     change to the next save. Before, the record was 80 bytes, and the tree kept a stub (48 on
//     average) and a UTF-16 copy of every String (102 on average), 357 bytes a property.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "core/options/options_name_pool.h"
#include "core/options/options_tree.h"
#include "core/options/options_xml_storage.h"
#include "platform/com/safecall.h"
#include "platform/rtl/strings.h"
#include "bench/support/bench_goals.h"
#include "bench/support/first_run.h"

namespace {

using namespace pw;

constexpr int kPropertiesPerNode = 100;

struct Fixture {
  std::filesystem::path dir;
  std::string file;
  std::string bytes;

  explicit Fixture(int nodes) {
    StartOptionsNamePool();
    std::string tmpl = (std::filesystem::temp_directory_path() / "pwbenchXXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    file = (dir / "large.xml").string();
    auto builder = CreateOptionsBuilder();
    builder->SetReader(CreateOptionsXmlReader(Utf8ToWide(file), true).Get());
    auto root = builder->GetRoot();
    for (int n = 0; n < nodes; ++n) {
      ComPtr<IcvOptionsNode> node;
      SafeCallCheck(root->GetNode(u"node" + IntToWide(n), node.Put()));
      ComPtr<IcvOptionsProperties> p;
      SafeCallCheck(node->GetProperties(p.Put()));
      for (int i = 0; i < kPropertiesPerNode; ++i) {
        const WideString name = u"property" + IntToWide(i);
        switch (i % 5) {
          case 0: SafeCallCheck(p->SetInteger(name, n * i)); break;
          case 1: SafeCallCheck(p->SetDouble(name, n / (i + 1.0))); break;
          case 2: SafeCallCheck(p->SetBoolean(name, ToWordBool(i & 2))); break;
          default:
            SafeCallCheck(p->SetString(name, u"a value of node " + IntToWide(n) + u" & property " + IntToWide(i) +
                                                 u" with some more text to fill the line up to the length that such lines have in files"));
        }
      }
    }
    builder->Save();
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    StopOptionsNamePool();
  }
};

// The file of `nodes` nodes, made at its first use and removed at exit.
Fixture& Data(std::int64_t nodes) {
  static std::map<std::int64_t, std::unique_ptr<Fixture>> files;
  auto& f = files[nodes];
  if (!f) f = std::make_unique<Fixture>(static_cast<int>(nodes));
  return *f;
}
Fixture& Data(const benchmark::State& state) { return Data(state.range(0)); }

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgName("nodes")->RangeMultiplier(10)->Range(10, 1000)->Unit(benchmark::kMillisecond);
}

double PeakRssMB() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The heap in use: every arena's blocks and the blocks glibc maps on their own.
double HeapMB() {
  const auto m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

void XMLCALL CountStart(void* data, const XML_Char*, const XML_Char**) { ++*static_cast<long*>(data); }

// The parser alone over the bytes in memory, with an element handler that only counts.
void BM_ExpatRawParse(benchmark::State& state) {
  const std::string& bytes = Data(state).bytes;
  long elements = 0;
  for (auto _ : state) {
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &elements);
    XML_SetElementHandler(p, CountStart, nullptr);
    if (XML_Parse(p, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) != XML_STATUS_OK)
      state.SkipWithError("parse failed");
    XML_ParserFree(p);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ExpatRawParse)->Apply(Sizes);
PW_FIRST_RUN(BM_ExpatRawParse, "nodes")->Arg(1000)->Unit(benchmark::kMillisecond);

// Reading the file into the storage's records (what a first GetRoot does).
void BM_OptionsParseIntoStorage(benchmark::State& state) {
  const Fixture& data = Data(state);
  for (auto _ : state) {
    auto storage = CreateOptionsXmlReader(Utf8ToWide(data.file), true);
    benchmark::DoNotOptimize(storage->GetRoot());
    state.PauseTiming();
    storage = nullptr;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.bytes.size()));
}
BENCHMARK(BM_OptionsParseIntoStorage)->Apply(Sizes);

// One Binary property whose hexadecimal value is 40 MB long: the storage's read against the
// parser's raw parse of the same bytes in one call. A token longer than the parser's buffer
// must be scanned once, not again for every piece of the file that arrives.
struct LongAttribute {
  std::filesystem::path dir;
  std::string file;
  std::string bytes;
  LongAttribute() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pwbenchXXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    file = (dir / "long.xml").string();
    bytes = "<Nodes version=\"1\"><Node name=\"root\"><Prp name=\"blob\" type=\"H\" value=\"";
    bytes.append(40u << 20, 'A');
    bytes += "\"/></Node></Nodes>";
    std::ofstream(file, std::ios::binary) << bytes;
  }
  ~LongAttribute() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

LongAttribute& LongData() {
  static LongAttribute data;
  return data;
}

void BM_LongAttributeExpatRawParse(benchmark::State& state) {
  const std::string& bytes = LongData().bytes;
  long elements = 0;
  for (auto _ : state) {
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &elements);
    XML_SetElementHandler(p, CountStart, nullptr);
    if (XML_Parse(p, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) != XML_STATUS_OK)
      state.SkipWithError("parse failed");
    XML_ParserFree(p);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LongAttributeExpatRawParse)->Unit(benchmark::kMillisecond);

void BM_LongAttributeParseIntoStorage(benchmark::State& state) {
  for (auto _ : state) {
    auto storage = MakeObject<TcvSAX2OptionsReader>(Utf8ToWide(LongData().file), true);
    benchmark::DoNotOptimize(storage->GetRoot());
    if (storage->GetLoadFailure().failed) state.SkipWithError("the file did not read");
    state.PauseTiming();
    storage = nullptr;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LongData().bytes.size()));
}
BENCHMARK(BM_LongAttributeParseIntoStorage)->Unit(benchmark::kMillisecond);

// Reading the whole file into a tree: every node and every property table.
void BM_OptionsLoadAll(benchmark::State& state) {
  const Fixture& data = Data(state);
  double held = 0;
  for (auto _ : state) {
    const double before = HeapMB();
    auto builder = CreateOptionsBuilder();
    builder->SetReader(CreateOptionsXmlReader(Utf8ToWide(data.file), true).Get());
    builder->LoadAll();
    held = HeapMB() - before;
    state.PauseTiming();  // freeing the tree is not part of loading it
    builder = nullptr;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.bytes.size()));
  state.counters["held_MB"] = held;
  state.counters["held_per_file_byte"] = held * 1024.0 * 1024.0 / static_cast<double>(data.bytes.size());
  state.counters["peak_rss_MB"] = PeakRssMB();
}
BENCHMARK(BM_OptionsLoadAll)->Apply(Sizes);
// A process opens its options once: the first load in a fresh process.
PW_FIRST_RUN(BM_OptionsLoadAll, "nodes")->Arg(1000)->Unit(benchmark::kMillisecond);

// The floor of a durable save: the file's bytes written to a new file beside it, made durable
// and renamed over it.
void BM_WriteFsyncRename(benchmark::State& state) {
  const Fixture& data = Data(state);
  const std::string temp = data.file + ".new";
  for (auto _ : state) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, data.bytes.data(), data.bytes.size()) != static_cast<ssize_t>(data.bytes.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), data.file.c_str()) != 0)
      state.SkipWithError("the write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.bytes.size()));
}
BENCHMARK(BM_WriteFsyncRename)->Apply(Sizes);

// The same, with the folder made durable after the rename (what makes the rename itself survive
// a crash): the least a durable save of a file can do.
void BM_WriteFsyncRenameSyncFolder(benchmark::State& state) {
  const Fixture& data = Data(state);
  const std::string temp = data.file + ".new";
  const std::string folder = std::filesystem::path(data.file).parent_path().string();
  for (auto _ : state) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, data.bytes.data(), data.bytes.size()) != static_cast<ssize_t>(data.bytes.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), data.file.c_str()) != 0)
      state.SkipWithError("the write failed");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0 || ::close(dir) != 0) state.SkipWithError("the folder's sync failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.bytes.size()));
}
BENCHMARK(BM_WriteFsyncRenameSyncFolder)->Apply(Sizes);

// Saving a loaded tree: the storage rewrites the whole file.
void BM_OptionsSaveWhole(benchmark::State& state) {
  const Fixture& data = Data(state);
  auto builder = CreateOptionsBuilder();
  builder->SetReader(CreateOptionsXmlReader(Utf8ToWide(data.file), true).Get());
  builder->LoadAll();
  for (auto _ : state) builder->Save();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.bytes.size()));
  state.counters["peak_rss_MB"] = PeakRssMB();
}
BENCHMARK(BM_OptionsSaveWhole)->Apply(Sizes);

// One property changed in a large file: the tree sends one value; the file is written again
// from the records, without parsing it again.
void BM_OptionsChangeOneAndSave(benchmark::State& state) {
  const Fixture& data = Data(state);
  auto builder = CreateOptionsBuilder();
  builder->SetReader(CreateOptionsXmlReader(Utf8ToWide(data.file), true).Get());
  ComPtr<IcvOptionsNode> node;
  SafeCallCheck(builder->GetRoot()->GetNode(u"node" + IntToWide(state.range(0) / 2), node.Put()));
  ComPtr<IcvOptionsProperties> p;
  SafeCallCheck(node->GetProperties(p.Put()));
  std::int32_t value = 0;
  for (auto _ : state) {
    SafeCallCheck(p->SetInteger(u"property0", ++value));
    builder->Save();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.bytes.size()));
}
BENCHMARK(BM_OptionsChangeOneAndSave)->Apply(Sizes);

}  // namespace

// The goals of this program's pairs (bench/support/bench_goals.h; scripts/bench-check.sh).
PW_GOAL_RATIO("BM_OptionsLoadAll/nodes:10", "BM_ExpatRawParse/nodes:10", 1.5);
PW_GOAL_RATIO("BM_OptionsParseIntoStorage/nodes:10", "BM_ExpatRawParse/nodes:10", 1.5);
PW_GOAL_COUNTER("BM_OptionsLoadAll/nodes:10", "held_per_file_byte", 2);
PW_GOAL_RATIO("BM_OptionsLoadAll/nodes:100", "BM_ExpatRawParse/nodes:100", 1.5);
PW_GOAL_RATIO("BM_OptionsParseIntoStorage/nodes:100", "BM_ExpatRawParse/nodes:100", 1.5);
PW_GOAL_COUNTER("BM_OptionsLoadAll/nodes:100", "held_per_file_byte", 2);
PW_GOAL_RATIO("BM_OptionsLoadAll/nodes:1000", "BM_ExpatRawParse/nodes:1000", 1.5);
PW_GOAL_RATIO("BM_OptionsLoadAll/first_run/nodes:1000/iterations:1/manual_time",
              "BM_ExpatRawParse/first_run/nodes:1000/iterations:1/manual_time", 1.5);
PW_GOAL_RATIO("BM_OptionsParseIntoStorage/nodes:1000", "BM_ExpatRawParse/nodes:1000", 1.5);
PW_GOAL_COUNTER("BM_OptionsLoadAll/nodes:1000", "held_per_file_byte", 2);
PW_GOAL_RATIO("BM_OptionsSaveWhole/nodes:1000", "BM_WriteFsyncRename/nodes:1000", 1.5);
// Below 1 MB the save is held against the floor that makes the same syncs (header).
PW_GOAL_RATIO("BM_OptionsSaveWhole/nodes:10", "BM_WriteFsyncRenameSyncFolder/nodes:10", 1.5);
PW_GOAL_RATIO("BM_OptionsSaveWhole/nodes:100", "BM_WriteFsyncRenameSyncFolder/nodes:100", 1.5);
PW_GOAL_RATIO("BM_LongAttributeParseIntoStorage", "BM_LongAttributeExpatRawParse", 1.5);
