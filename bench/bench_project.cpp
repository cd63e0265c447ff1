// Project nodes against the plain containers they stand on, at 100, 1 000 and 10 000 children or
// items (10, 100 and 1 000 for OpenItems; the argument):
//   ChildsAdd       10 000 children added to a TProjectNodeChilds (type checked through the host's
//                   registry, key index, one reference each), against inserting their keys into a
//                   std::unordered_set (goal: 3x at most);
//   SiblingName     a new name checked against 10 000 siblings (FindChildNodeByName: the parent's
//                   iterator, each child's name, the ignore-case compare), against the same compare
//                   over a std::vector<std::u16string> of their names (goal: 3x at most).
//                   Under clang -O2 (medians of 5, a busy machine) it was 7.49x at 100 children and
//                   5.67x at 1 000: a virtual call per child for its name's view. The list now
//                   keeps each child's name string by reference and reads only the sizes in a loop
//                   without calls: 1.9x (62 / 33 ns) at 100, 2.4-2.6x at 1 000 (0.97 / 0.38 us),
//                   1.2-1.3x at 10 000;
//   SnapshotCrc     the CRC-32 of a change snapshot of a 64 MB file (read in blocks from the file),
//                   against zlib's crc32 over the same bytes in memory (goal: 1.5x at most);
//   OpenItems       1 000 item files opened by persistent nodes (format and signature checks, the
//                   version rule, the snapshot, the observer), against loading the same files
//                   into options trees (goal: 2x at most). On a quiet machine (gcc -O2, medians
//                   of 5, rows in turns): 10 items 2.03-2.12x, 100 items 2.03-2.18x, 1 000 items
//                   1.39-2.07x before; besides the read (open, its state, read, close) an open
//                   asks for the file's kind before the read, for an unsaved copy beside it, and
//                   the file watch reads the file's state again at registration, each system call
//                   1-2 us on this virtual machine. Now the read ends at the first short read of a
//                   file that ended at the size its state named (no second read to meet its end),
//                   and a file name's UTF-8 form is made in two passes instead of a call per
//                   character (five conversions an open): 1.88-1.91x, 1.95-1.96x, 1.91-1.95x (two
//                   runs). What is left besides the parse (the same instructions in both, about
//                   76 000 an item) is the node's own making and release and those three calls.
//                   Since then the look at what the name is comes from the read itself (a read
//                   that succeeds tells a regular file; only a failed one asks again): seven
//                   system calls an open instead of eight. 100 items, six rounds of the two
//                   binaries in turns (medians of 5, rows interleaved, a machine whose rows moved
//                   by up to 30 % between rounds): 1.61-1.89x (middle 1.77x) against 1.64-2.44x
//                   (middle 1.89x).
//   UniqueName      GenerateUniqueName("Item", numbered) among the 10 000 siblings Item1...Item10000
//                   (the parent's iterator, each child's name and key, folded into a set, then
//                   Item10001 found), against the same over a std::unordered_set of their folded
//                   names made from a std::vector (goal: 2x at most).
//   LoadProject     a project of 10 000 item files opened (the project's file, its "Child List",
//                   each item made by the host's factory, opened from its file and added), against
//                   loading the same 10 001 files into options trees and walking every node and
//                   property of them (goal: 3x at most). Its "ratio" counter is measured in the
//                   same iterations (CPU time; each iteration loads the project, then does the
//                   baseline's work once outside the timing).
//                   Figures (RelWithDebInfo, 8 cores under a load of 5-8, the two versions run
//                   back to back, four iterations each): before, 1.8-2.3 s a load against 0.54-0.62 s,
//                   3.0-3.3x (4.1x for the first load of the process; 4.0-5.5x measured under
//                   heavier load). Each of the 10 001 options storages took a 64 KiB page of a
//                   block pool of its own for its few records: a page fault for each (about 30 us
//                   on this virtual machine) and a page-table teardown at close, half of the load's
//                   time. Records now come from the heap, and GUID texts are no longer formatted
//                   through printf: 0.9-1.2 s against 0.33-0.46 s (the baseline reads through the
//                   same storage and got faster too), 2.0-2.4x; the first load of the process
//                   3.2-4.1x, which pays for the heap's first growth (page faults, dearer on a busier machine).
//   LoadFolders     1 000 logical folders with 10 000 references (ten each) over the 10 000
//                   children loaded by a container's folder collection (sorted by "Index", every
//                   key translated to the child's context identifier), against reading the same
//                   options nodes and parsing their keys without translating (goal: 3x at most).
//                   The baseline itself moves between 4.5 and 10 ms from process to process. The
//                   two binaries in turns, medians of 5, three rounds on a quiet machine: 2.85x,
//                   3.23x, 2.61x before (11.7-16.1 ms against 4.5-5.5 ms), 2.34x, 2.34x, 2.13x
//                   after (9.8-12.1 ms against 4.6-5.2 ms). Before, each of the 11 000 entries
//                   sorted by "Index" had its name read and lower-cased (two strings made) for the
//                   ties a list the module wrote never has; now only entries that share an index
//                   have their names read. The map of keys to identifiers is made at its size.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>

#include <unordered_set>
#include <vector>

#include "host/node_type_registry.h"
#include "host/test_host.h"
#include "platform/rtl/strings.h"
#include "project/nodes/base_node.h"
#include "core/options/options_name_pool.h"
#include "core/options/options_tree.h"
#include "core/options/options_xml_storage.h"
#include "project/container/item_helpers.h"
#include "project/folders/virtual_folders.h"
#include "project/nodes/project_helpers.h"
#include "project/storage/item_files.h"
#include "project/storage/node_file_helpers.h"
#include "project/storage/node_storage.h"
#include "project/storage/project_node.h"
#include "project/wait/wait_helper.h"
#include "tests/support/host_project_node.h"
#include "bench/support/bench_goals.h"
#include "bench/support/first_run.h"

namespace pw {
namespace {

constexpr int kCount = 10000;

// A container as the project tree's containers keep their children: a TProjectNodeChilds whose
// checked iterator walks the list in place, and which answers a sibling's name itself.
class TBenchContainer final : public Implements<project::TpwBaseProjectNode, project::IpwChildNameLookup> {
 public:
  TBenchContainer() : Implements(nullptr, keys::kProjectNodeType, GUID_NULL), childs(keys::kProjectNodeType) {}
  ComPtr<IpwProjectNodeIterator> Children() override {
    return childs.GetIterator(static_cast<IpwProjectNodeInternal*>(this));
  }
  HRESULT FindChildByName(const char16_t* name, std::size_t length, IpwProjectNode** child) override {
    *child = ComPtr<IpwProjectNode>(childs.FindByName(WideStringView(name, length))).Detach();
    return S_OK;
  }
  project::TProjectNodeChilds childs;
};

struct Tree {
  host::TestHost host;
  ComPtr<TBenchContainer> parent;
  std::vector<ComPtr<host::THostProjectNode>> children;
  std::vector<GUID> keys;
  std::vector<std::u16string> names;

  explicit Tree(std::int64_t count) {
    parent = MakeObject<TBenchContainer>();
    ComPtr<IpwProjectNodeRegistry> registry(static_cast<IpwProjectNodeRegistry*>(&host.Projects()));
    for (std::int64_t i = 0; i < count; ++i) {
      WideString name = u"Item" + IntToWide(static_cast<std::int32_t>(i + 1));
      auto child = MakeObject<host::THostProjectNode>(nullptr, host::kItemNodeType, name);
      parent->childs.Add(registry.Get(), child.Get());
      keys.push_back(project::NodeKey(child.Get()));
      names.push_back(name);
      children.push_back(std::move(child));
    }
  }
  ~Tree() { parent->childs.Clear(); }
};

// The tree of `count` children, made at its first use and kept (its host with it) to the end.
Tree& SharedTree(std::int64_t count = kCount) {
  static std::map<std::int64_t, Tree*> trees;
  Tree*& tree = trees[count];
  if (!tree) tree = new Tree(count);
  return *tree;
}

// 100, 1 000 and 10 000 children (or items, folders' references).
void Sizes(benchmark::internal::Benchmark* b) { b->ArgName("count")->RangeMultiplier(10)->Range(100, kCount); }

void BM_ChildsAdd(benchmark::State& state) {
  Tree& tree = SharedTree(state.range(0));
  ComPtr<IpwProjectNodeRegistry> registry(static_cast<IpwProjectNodeRegistry*>(&tree.host.Projects()));
  for (auto _ : state) {
    project::TProjectNodeChilds childs(keys::kProjectNodeType);
    for (const auto& child : tree.children)
      if (!childs.Add(registry.Get(), child.Get())) state.SkipWithError("refused");
    benchmark::DoNotOptimize(childs.Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChildsAdd)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

void BM_ChildsAdd_Baseline_UnorderedSet(benchmark::State& state) {
  Tree& tree = SharedTree(state.range(0));
  for (auto _ : state) {
    std::unordered_set<GUID> keys;
    for (const auto& key : tree.keys) keys.insert(key);
    benchmark::DoNotOptimize(keys.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChildsAdd_Baseline_UnorderedSet)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

void BM_SiblingName(benchmark::State& state) {
  Tree& tree = SharedTree(state.range(0));
  for (auto _ : state) {
    auto found = project::FindChildNodeByName(static_cast<IpwProjectNodeInternal*>(tree.parent.Get()), u"NEW ITEM");
    benchmark::DoNotOptimize(found.Get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SiblingName)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

void BM_SiblingName_Baseline_Vector(benchmark::State& state) {
  Tree& tree = SharedTree(state.range(0));
  for (auto _ : state) {
    const std::u16string* found = nullptr;
    for (const auto& name : tree.names)
      if (SameTextIgnoringCase(name, u"NEW ITEM")) {
        found = &name;
        break;
      }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SiblingName_Baseline_Vector)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

// A folder of its own for the files, removed at exit.
const std::filesystem::path& BenchFolder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pw-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(BenchFolder(), ec);
    });
    return std::filesystem::path(pattern);
  }();
  return folder;
}

const std::string& BigFile() {
  static const std::string name = [] {
    std::string path = (BenchFolder() / "big.bin").string();
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 64; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    return path;
  }();
  return name;
}

void BM_SnapshotCrc(benchmark::State& state) {
  const WideString name = Utf8ToWide(BigFile());
  for (auto _ : state) benchmark::DoNotOptimize(project::FileCRC32(name));
  state.SetBytesProcessed(state.iterations() * (64 << 20));
}
BENCHMARK(BM_SnapshotCrc)->Unit(benchmark::kMillisecond);

void BM_SnapshotCrc_Baseline_ZlibInMemory(benchmark::State& state) {
  std::ifstream in(BigFile(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state)
    benchmark::DoNotOptimize(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  state.SetBytesProcessed(state.iterations() * (64 << 20));
}
BENCHMARK(BM_SnapshotCrc_Baseline_ZlibInMemory)->Unit(benchmark::kMillisecond);

constexpr int kItems = 1000;

struct ItemFiles {
  ItemFiles() {
    StartOptionsNamePool();
    for (int i = 0; i < kItems; ++i) {
      WideString name = Utf8ToWide((BenchFolder() / ("Item" + std::to_string(i) + ".pwi")).string());
      GUID key{};
      CreateGuid(key);
      auto node = MakeObject<project::TpwProjectNode>(nullptr, host::kItemNodeType, key, project::kFileStorageKind);
      node->Initialize(host.Manager());
      node->ReloadFromFileName(name, true);
      node->Finalize();
      names.push_back(name);
    }
  }
  host::TestHost host;
  std::vector<WideString> names;
};

ItemFiles& Items() {
  static ItemFiles files;
  return files;
}

// 10, 100 and 1 000 item files.
void ItemCounts(benchmark::internal::Benchmark* b) { b->ArgName("items")->RangeMultiplier(10)->Range(10, kItems); }

void BM_OpenItems(benchmark::State& state) {
  auto& files = Items();
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    for (std::size_t i = 0; i < count; ++i) {
      const WideString& name = files.names[i];
      GUID key{};
      CreateGuid(key);
      auto node = MakeObject<project::TpwProjectNode>(nullptr, host::kItemNodeType, key, project::kFileStorageKind);
      node->Initialize(files.host.Manager());
      if (!node->ReloadFromFileName(name, true)) state.SkipWithError("an item did not open");
      node->Finalize();
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenItems)->Apply(ItemCounts)->Unit(benchmark::kMillisecond);
// Items are opened once in a process: the first 1 000 opens in a fresh process.
PW_FIRST_RUN(BM_OpenItems, "items")->Arg(kItems)->Unit(benchmark::kMillisecond);

void BM_OpenItems_Baseline_OptionsTree(benchmark::State& state) {
  auto& files = Items();
  const auto count = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    for (std::size_t i = 0; i < count; ++i) {
      const WideString& name = files.names[i];
      auto builder = CreateOptionsBuilder();
      builder->SetReader(CreateOptionsXmlReader(name, true).Get());
      builder->LoadAll();
      benchmark::DoNotOptimize(builder->GetRoot());
      builder->ReleaseReader();
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenItems_Baseline_OptionsTree)->Apply(ItemCounts)->Unit(benchmark::kMillisecond);
PW_FIRST_RUN(BM_OpenItems_Baseline_OptionsTree, "items")->Arg(kItems)->Unit(benchmark::kMillisecond);
void BM_UniqueName(benchmark::State& state) {
  Tree& tree = SharedTree(state.range(0));
  for (auto _ : state) {
    WideString name;
    project::GenerateUniqueName(static_cast<IpwProjectNodeInternal*>(tree.parent.Get()), u"Item", nullptr, true, name);
    if (name != u"Item" + IntToWide(static_cast<std::int32_t>(state.range(0) + 1))) state.SkipWithError("wrong name");
    benchmark::DoNotOptimize(name.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UniqueName)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

void BM_UniqueName_Baseline_UnorderedSet(benchmark::State& state) {
  Tree& tree = SharedTree(state.range(0));
  for (auto _ : state) {
    std::unordered_set<std::u16string> taken;
    for (const auto& n : tree.names) taken.insert(WideLowerCase(n));
    int index = 1;
    while (taken.contains(WideLowerCase(u"Item" + IntToWide(index)))) ++index;
    benchmark::DoNotOptimize(index);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UniqueName_Baseline_UnorderedSet)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

constexpr int kFolders = 1000;

// The stored "Folders" of 1 000 folders, each referring to ten of the shared tree's children.
struct FolderData {
  ComPtr<IcvOptionsBuilder> builder;
  ComPtr<IcvOptionsNode> node;
  FolderData() {
    StartOptionsNamePool();
    builder = CreateOptionsBuilder();
    Tree& tree = SharedTree();
    auto sub = [](IcvOptionsNode* n, WideStringView name) {
      ComPtr<IcvOptionsNode> child;
      n->GetNode(name, child.Put());
      return child;
    };
    node = builder->GetRoot();
    auto list = sub(node.Get(), u"Folders");
    for (int f = 0; f < kFolders; ++f) {
      auto folder = sub(list.Get(), u"Folder" + IntToWide(1000000000 + f));
      auto props = project::PropertiesOf(folder.Get());
      props->SetInteger(u"Index", kFolders - f);
      props->SetString(u"Caption", u"Folder" + IntToWide(f));
      props->SetString(u"Description", u"");
      props->SetString(u"Moniker", u"");
      auto refs = sub(folder.Get(), u"References");
      for (int r = 0; r < kCount / kFolders; ++r) {
        auto ref = sub(refs.Get(), u"Ref" + IntToWide(1000000000 + r));
        auto refProps = project::PropertiesOf(ref.Get());
        refProps->SetString(u"Key", GuidToWideString(tree.keys[static_cast<std::size_t>(f * (kCount / kFolders) + r)]));
        refProps->SetInteger(u"Index", r);
      }
    }
  }
};

FolderData& SharedFolders() {
  static FolderData* data = new FolderData;
  return *data;
}

void BM_LoadFolders(benchmark::State& state) {
  Tree& tree = SharedTree();
  FolderData& data = SharedFolders();
  IcvBaseManager* manager = tree.host.Manager();
  for (auto _ : state) {
    auto collection = MakeObject<project::TpwProjectVirtualFolderCollection>(
        manager, std::make_unique<project::TpwFolderCollectionOwner_ProjectNode>(
                     manager, static_cast<IpwProjectNodeInternal*>(tree.parent.Get())));
    collection->Load(data.node.Get());
    if (collection->FolderList().size() != kFolders || collection->FolderList()[0]->References().size() != 10)
      state.SkipWithError("folders not loaded");
    // What is measured is the load; the folders' release is not.
    state.PauseTiming();
    collection->FinalizeFolders();
    collection = nullptr;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_LoadFolders)->Unit(benchmark::kMillisecond);

void BM_LoadFolders_Baseline_OptionsNodes(benchmark::State& state) {
  FolderData& data = SharedFolders();
  for (auto _ : state) {
    std::size_t seen = 0;
    ComPtr<IcvOptionsNode> list;
    data.node->GetNode(u"Folders", list.Put());
    ComPtr<IcvOptionsNodeIterator> folders;
    list->GetNodes(folders.Put());
    while (folders->HasNext()) {
      ComPtr<IcvOptionsNode> folder;
      folders->Next(folder);
      auto props = project::PropertiesOf(folder.Get());
      std::int32_t index = 0;
      WideString text;
      props->GetInteger(u"Index", -1, &index);
      props->GetString(u"Caption", u"", &text);
      props->GetString(u"Description", u"", &text);
      props->GetString(u"Moniker", u"", &text);
      ComPtr<IcvOptionsNode> refs;
      folder->GetNode(u"References", refs.Put());
      ComPtr<IcvOptionsNodeIterator> it;
      refs->GetNodes(it.Put());
      while (it->HasNext()) {
        ComPtr<IcvOptionsNode> ref;
        it->Next(ref);
        auto refProps = project::PropertiesOf(ref.Get());
        refProps->GetInteger(u"Index", -1, &index);
        refProps->GetString(u"Key", u"", &text);
        if (GuidFromString(text)) ++seen;
      }
    }
    if (seen != static_cast<std::size_t>(kCount)) state.SkipWithError("references not read");
    benchmark::DoNotOptimize(seen);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_LoadFolders_Baseline_OptionsNodes)->Unit(benchmark::kMillisecond);

// A project of 10 000 items in a folder of its own, its files written once as the host writes
// them (an item's own save checks its file against every other item's: writing 10 000 that
// way is quadratic and not what is measured).
struct ProjectFiles {
  explicit ProjectFiles(int items) {
    StartOptionsNamePool();
    folder = BenchFolder() / ("project" + std::to_string(items));
    std::filesystem::create_directories(folder);
    projectFile = Utf8ToWide((folder / "Bench.pwp").string());
    auto write = [](const WideString& file, const GUID& type, const std::function<void(IcvOptionsNode*)>& fill) {
      auto builder = CreateOptionsBuilder();
      builder->SetReader(CreateOptionsXmlReader(file, true).Get());
      auto root = builder->GetRoot();
      ComPtr<IcvOptionsProperties> p;
      root->GetProperties(p.Put());
      p->SetString(u"Signature", GuidToWideString(type));
      p->SetString(u"Version", u"9.0");
      if (fill) fill(root.Get());
      builder->Save();
    };
    write(projectFile, keys::kProjectNodeType, [&](IcvOptionsNode* root) {
      ComPtr<IcvOptionsNode> list;
      root->GetNode(u"Child List", list.Put());
      for (int i = 0; i < items; ++i) {
        ComPtr<IcvOptionsNode> entry, data;
        list->GetNode(project::ChildEntryName(i), entry.Put());
        ComPtr<IcvOptionsProperties> p;
        entry->GetProperties(p.Put());
        GUID key{};
        CreateGuid(key);
        p->SetString(u"Key", GuidToWideString(key));
        p->SetString(u"Type", GuidToWideString(host::kItemNodeType));
        p->SetString(u"TypeName", u"Item");
        p->SetString(u"PluginName", u"Probewright");
        p->SetInteger(u"Index", i);
        entry->GetNode(u"Item Data", data.Put());
        ComPtr<IcvOptionsProperties> d;
        data->GetProperties(d.Put());
        d->SetString(u"RelPath", u"Item" + IntToWide(i) + u".pwi");
      }
    });
    for (int i = 0; i < items; ++i) {
      WideString name = Utf8ToWide((folder / ("Item" + std::to_string(i) + ".pwi")).string());
      write(name, host::kItemNodeType, nullptr);
      files.push_back(name);
    }
    files.push_back(projectFile);
  }
  ComPtr<host::THostProject> NewProject() {
    GUID key{};
    CreateGuid(key);
    auto project = MakeObject<host::THostProject>(nullptr, key);
    project->Initialize(host.Manager());
    return project;
  }
  host::TestHost host;
  std::filesystem::path folder;
  WideString projectFile;
  std::vector<WideString> files;
};

// The project of `items` items, written at its first use.
ProjectFiles& Project(std::int64_t items) {
  static std::map<std::int64_t, ProjectFiles*> projects;
  ProjectFiles*& files = projects[items];
  if (!files) files = new ProjectFiles(static_cast<int>(items));
  return *files;
}

// Every node and property of an options tree.
std::size_t Walk(IcvOptionsNode* node) {
  std::size_t count = 1;
  ComPtr<IcvOptionsProperties> properties;
  node->GetProperties(properties.Put());
  ComPtr<IcvPropertiesIterator> props;
  properties->GetIterator(props.Put());
  while (props->HasNext()) {
    CV_PROPERTY_DESCRIPTION d;
    props->Next(d);
    ++count;
  }
  ComPtr<IcvOptionsNodeIterator> it;
  node->GetNodes(it.Put());
  while (it->HasNext()) {
    ComPtr<IcvOptionsNode> child;
    it->Next(child);
    count += Walk(child.Get());
  }
  return count;
}

// The baseline's work: the same 10 001 files loaded into options trees one after the other, every
// node and property of each walked; the number of nodes and properties seen.
std::size_t LoadAndWalkOptionsTrees(const ProjectFiles& files) {
  std::size_t count = 0;
  for (const auto& name : files.files) {
    auto builder = CreateOptionsBuilder();
    builder->SetReader(CreateOptionsXmlReader(name, true).Get());
    builder->LoadAll();
    count += Walk(builder->GetRoot().Get());
    builder->ReleaseReader();
  }
  return count;
}

// The process's CPU time in nanoseconds (the machine's load does not stretch it as it stretches
// the wall clock).
double CpuNanoseconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Counters: ratio, the project's load over the baseline's work, both in CPU time and run in
// turns (each iteration loads the project, then, outside the timing, does the baseline's work
// once), so that a machine whose load changes during the run shifts both alike; baseline_ms,
// the baseline's CPU time per pass.
void BM_LoadProject(benchmark::State& state) {
  auto& files = Project(state.range(0));
  double loads = 0, baselines = 0;
  for (auto _ : state) {
    const double start = CpuNanoseconds();
    auto project = files.NewProject();
    if (!project->ReloadFromFileName(files.projectFile, true) || project->ChildCount() != state.range(0))
      state.SkipWithError("the project did not open whole");
    project->Finalize();
    project = nullptr;
    const double loaded = CpuNanoseconds();
    state.PauseTiming();
    const double baseline = CpuNanoseconds();
    benchmark::DoNotOptimize(LoadAndWalkOptionsTrees(files));
    baselines += CpuNanoseconds() - baseline;
    loads += loaded - start;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["ratio"] = baselines > 0 ? loads / baselines : 0;
  state.counters["baseline_ms"] =
      baselines / 1e6 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(BM_LoadProject)->Apply(Sizes)->Unit(benchmark::kMillisecond);

void BM_LoadProject_Baseline_OptionsTrees(benchmark::State& state) {
  auto& files = Project(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(LoadAndWalkOptionsTrees(files));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadProject_Baseline_OptionsTrees)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pw

// The goals of this program's pairs (bench/support/bench_goals.h; scripts/bench-check.sh).
PW_GOAL_RATIO("BM_ChildsAdd/count:100", "BM_ChildsAdd_Baseline_UnorderedSet/count:100", 3);
PW_GOAL_RATIO("BM_SiblingName/count:100", "BM_SiblingName_Baseline_Vector/count:100", 3);
PW_GOAL_RATIO("BM_UniqueName/count:100", "BM_UniqueName_Baseline_UnorderedSet/count:100", 2);
PW_GOAL_COUNTER("BM_LoadProject/count:100", "ratio", 3);
PW_GOAL_RATIO("BM_ChildsAdd/count:1000", "BM_ChildsAdd_Baseline_UnorderedSet/count:1000", 3);
PW_GOAL_RATIO("BM_SiblingName/count:1000", "BM_SiblingName_Baseline_Vector/count:1000", 3);
PW_GOAL_RATIO("BM_UniqueName/count:1000", "BM_UniqueName_Baseline_UnorderedSet/count:1000", 2);
PW_GOAL_COUNTER("BM_LoadProject/count:1000", "ratio", 3);
PW_GOAL_RATIO("BM_ChildsAdd/count:10000", "BM_ChildsAdd_Baseline_UnorderedSet/count:10000", 3);
PW_GOAL_RATIO("BM_SiblingName/count:10000", "BM_SiblingName_Baseline_Vector/count:10000", 3);
PW_GOAL_RATIO("BM_UniqueName/count:10000", "BM_UniqueName_Baseline_UnorderedSet/count:10000", 2);
PW_GOAL_COUNTER("BM_LoadProject/count:10000", "ratio", 3);
PW_GOAL_RATIO("BM_OpenItems/items:10", "BM_OpenItems_Baseline_OptionsTree/items:10", 2);
PW_GOAL_RATIO("BM_OpenItems/items:100", "BM_OpenItems_Baseline_OptionsTree/items:100", 2);
PW_GOAL_RATIO("BM_OpenItems/items:1000", "BM_OpenItems_Baseline_OptionsTree/items:1000", 2);
PW_GOAL_RATIO("BM_OpenItems/first_run/items:1000/iterations:1/manual_time",
              "BM_OpenItems_Baseline_OptionsTree/first_run/items:1000/iterations:1/manual_time", 2);
PW_GOAL_RATIO("BM_LoadFolders", "BM_LoadFolders_Baseline_OptionsNodes", 3);
PW_GOAL_RATIO("BM_SnapshotCrc", "BM_SnapshotCrc_Baseline_ZlibInMemory", 1.5);
