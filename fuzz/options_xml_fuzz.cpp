// Options XML files: load a storage from the bytes, walk the whole tree (records and the tree
// built over them, which unpacks packed Binary values), save to memory and load that again:
// the second load must read cleanly and give the same records (names, types, values bit for
// bit, a NaN by its sign), and saving it must give the same bytes. A save that refuses the tree
// must leave a file holding the input as it was. The same bytes given to use up read the same.
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>

#include "core/options/options_name_pool.h"
#include "core/options/options_tree.h"
#include "core/options/options_xml_storage.h"
#include "fuzz/fuzz_support.h"
#include "platform/rtl/strings.h"

using namespace pw;

namespace {

void AppendBytes(std::string& out, const void* p, std::size_t n) { out.append(static_cast<const char*>(p), n); }

void AppendText(std::string& out, WideStringView s) {
  const std::uint64_t n = s.size();
  AppendBytes(out, &n, sizeof n);
  AppendBytes(out, s.data(), s.size() * sizeof(char16_t));
}

// Every record under the root, depth first, in storage order, with exact value bits.
void DescribeRecords(IcvOptionsReader* storage, TcvCookie node, std::string& out) {
  out += 'N';
  AppendText(out, storage->GetNodeName(node));
  TPropertyCookiesArray properties;
  storage->GetPropertyList(node, properties);
  for (TcvCookie p : properties) {
    TPropertyDescription d;
    storage->GetPropertyDescription(p, d);
    out += 'P';
    AppendText(out, d.Name);
    out += static_cast<char>('0' + d.Type);
    switch (d.Type) {
      case ptInteger: AppendBytes(out, &d.IntValue, sizeof d.IntValue); break;
      case ptString: AppendText(out, d.StrValue); break;
      case ptDouble: {
        // The text keeps a NaN's sign but not its payload.
        const double value = std::isnan(d.DoubleValue)
                                 ? std::copysign(std::numeric_limits<double>::quiet_NaN(), d.DoubleValue)
                                 : d.DoubleValue;
        AppendBytes(out, &value, sizeof value);
        break;
      }
      case ptInt64: AppendBytes(out, &d.Int64Value, sizeof d.Int64Value); break;
      case ptBoolean: out += d.BoolValue ? '1' : '0'; break;
      case ptBinary: {
        std::string bytes(static_cast<std::size_t>(d.BinarySize), '\0');
        std::int32_t n = d.BinarySize;
        storage->ReadBinary(p, bytes.data(), n);
        bytes.resize(static_cast<std::size_t>(n));
        AppendText(out, Utf8ToWide(std::to_string(bytes.size())));
        out += bytes;
        break;
      }
      default: break;
    }
  }
  TPropertyCookiesArray children;
  storage->GetChildNodes(node, children);
  for (TcvCookie c : children) DescribeRecords(storage, c, out);
  out += 'E';
}

// Reads every node and every property value through the tree; failures (a damaged packed
// value) are answers, not faults.
void WalkTree(IcvOptionsNode* node) {
  ComPtr<IcvOptionsProperties> props;
  if (Succeeded(node->GetProperties(props.Put())) && props) {
    ComPtr<IcvPropertiesIterator> it;
    if (Succeeded(props->GetIterator(it.Put())) && it) {
      while (it->HasNext()) {
        CV_PROPERTY_DESCRIPTION d;
        it->Next(d);
        if (d.Type == ptBinary) {
          std::int32_t size = 0;
          if (Succeeded(props->GetBinarySize(d.Name, &size)) && size > 0) {
            std::string buffer(static_cast<std::size_t>(size), '\0');
            std::int32_t copied = 0;
            (void)props->GetBinary(d.Name, buffer.data(), size, &copied);
            fuzz::Check(copied >= 0 && copied <= size, "GetBinary copied more than the buffer holds");
          }
        } else {
          WideString s;
          (void)props->GetString(d.Name, u"", &s);
        }
      }
    }
  }
  ComPtr<IcvOptionsNodeIterator> nodes;
  if (Failed(node->GetNodes(nodes.Put())) || !nodes) return;
  while (nodes->HasNext()) {
    ComPtr<IcvOptionsNode> child;
    nodes->Next(child);
    WideString name;
    (void)child->GetName(&name);
    WalkTree(child.Get());
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartOptionsNamePool();
  fuzz::ScratchFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::AsText(data, size);
  auto first = MakeObject<TcvSAX2OptionsReader>(u"first.xml", false);
  first->LoadFromMemory(input);
  std::string records;
  DescribeRecords(first.Get(), first->GetRoot(), records);
  {
    // Bytes the storage may use up read the same (a long value's text is given back as decoded).
    auto owned = MakeObject<TcvSAX2OptionsReader>(u"owned.xml", false);
    owned->LoadFromOwnedMemory(std::string(input));
    std::string same;
    DescribeRecords(owned.Get(), owned->GetRoot(), same);
    fuzz::Check(same == records && owned->GetLoadFailure().failed == first->GetLoadFailure().failed,
                "bytes to use up read differently");
  }
  try {
    ComPtr<IcvOptionsBuilder> builder = CreateOptionsBuilder();
    builder->SetReader(first.Get());
    WalkTree(builder->GetRoot().Get());
    // Letting the storage go reads the whole tree first (packed values stay packed).
    builder->ReleaseReader();
  } catch (const EcvOptionsException&) {
  }

  bool refused = first->GetLoadFailure().failed;
  std::string saved;
  if (!refused) {
    try {
      saved = first->SaveToMemory();
    } catch (const EcvOptionsException&) {
      refused = true;
    }
  }
  if (refused) {
    // Saving over a file with these bytes is refused too, and the file keeps them. Most inputs
    // do not read, and a file per input costs more than the rest of the run: every eighth input
    // (by its hash, so that a replay checks the same ones) goes through a file.
    if (std::hash<std::string_view>()(input) % 8 != 0) return 0;
    const std::string path = fuzz::ScratchFolder() + "/target.xml";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    auto storage = MakeObject<TcvSAX2OptionsReader>(Utf8ToWide(path), true);
    bool wrote = true;
    try {
      storage->BeginUpdate();
      storage->EndUpdate();
    } catch (const EcvOptionsException&) {
      wrote = false;
    }
    fuzz::Check(!wrote, "a tree that cannot be saved to memory was saved to a file");
    fuzz::Check(ReadFile(path) == input, "a refused save changed the file");
    return 0;
  }

  auto second = MakeObject<TcvSAX2OptionsReader>(u"second.xml", false);
  second->LoadFromMemory(saved);
  fuzz::Check(!second->GetLoadFailure().failed, "a saved file does not read back");
  std::string again;
  DescribeRecords(second.Get(), second->GetRoot(), again);
  fuzz::Check(again == records, "a saved file reads back as a different tree");
  fuzz::Check(second->SaveToMemory() == saved, "saving what was read back gives other bytes");
  return 0;
}
