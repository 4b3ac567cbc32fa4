// A small OpenFX host for tests and benchmarks: typed property sets, parameters with
// values per time, clips that hand out prepared images, and the three suites over them.
// It loads the plug-in bundle with dlopen and knows only the published interface.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ofx_api.h"

namespace testhost {

// One property: a type fixed by its first write and its values by index.
struct Prop {
  enum Type { kInt, kDouble, kString, kPointer } type = kInt;
  std::vector<int> ints;
  std::vector<double> doubles;
  std::vector<std::string> strings;
  std::vector<void*> pointers;
  int size() const;
};

struct PropSet {
  std::map<std::string, Prop> props;
  // Names in the order of their first write.
  std::vector<std::string> order;

  bool has(const std::string& name) const { return props.count(name) != 0; }
  const Prop* find(const std::string& name) const;
  void set_int(const std::string& name, int index, int value);
  void set_double(const std::string& name, int index, double value);
  void set_string(const std::string& name, int index, const std::string& value);
  void set_pointer(const std::string& name, int index, void* value);
  void set_ints(const std::string& name, const std::vector<int>& values);
  void set_doubles(const std::string& name, const std::vector<double>& values);
  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
};

struct Param {
  std::string type;
  std::string name;
  PropSet props;
  double value = 0.0;                   // double parameters
  int choice = 0;                       // choice parameters
  std::map<double, double> doubleAt;    // values by time, when given
};

struct ParamSet {
  std::vector<std::unique_ptr<Param>> params;  // in definition order
  Param* find(const std::string& name) const;
  // Names of value reads, in order (guarded: renders read from many threads).
  std::mutex readsLock;
  std::vector<std::string> reads;
  bool recordReads = false;
};

// An image the host hands out: its memory, where its first pixel lies and how it is laid.
struct Image {
  std::vector<unsigned char> memory;
  unsigned char* data = nullptr;  // pixel (x1, y1)
  int bounds[4] = {0, 0, 0, 0};
  int rowBytes = 0;
  std::string depth, components, premultiplication = "OfxImageOpaque";
  int channels() const;
  int sampleBytes() const;
  // A sample by picture coordinates (x, y) and channel, as a float of the image's range.
  double sample(int x, int y, int c) const;
  void set_sample(int x, int y, int c, double v);
  unsigned char* pixel(int x, int y) const;
};

// Makes an image of the given bounds; rowBytes 0 packs the rows; negative rowBytes stores
// the rows top-down. The memory is filled with `fill`.
std::unique_ptr<Image> make_image(const std::string& depth, const std::string& components,
                                  int x1, int y1, int x2, int y2, int rowBytes = 0,
                                  unsigned char fill = 0);

struct Clip {
  std::string name;
  PropSet props;
  Image* image = nullptr;              // handed out at any time ...
  std::map<double, Image*> imageAt;    // ... unless one is given for the time
};

struct Effect {
  PropSet props;
  ParamSet params;
  std::map<std::string, std::unique_ptr<Clip>> clips;
  std::atomic<int> abortCalls{0};
  int abortAfter = -1;  // abort answers 1 after this many calls; -1 never
  // A host that holds a lock around the render action and takes it in abort, answering
  // abort on the render action's own thread only: other threads wait for the lock (for
  // good, while the render thread waits for them) and then get 0, counted apart.
  bool lockingHost = false;
  std::recursive_mutex renderLock;
  std::atomic<std::thread::id> renderThread{};
  std::atomic<int> abortCallsElsewhere{0};
  OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
};

// The host record and the loaded bundle.
class Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Opens the bundle's shared object; false with `error` set when it cannot.
  bool open(const char* path = OBVARA_BUNDLE_PATH);
  int plugin_count() const;
  OfxPlugin* plugin(int index) const;
  // Hands the host record to the plug-in (setHost) and runs load.
  OfxStatus load();
  OfxStatus action(const char* name, Effect* effect, PropSet* in = nullptr,
                   PropSet* out = nullptr);

  // Describe and describe-in-context into a new descriptor.
  std::unique_ptr<Effect> describe(const char* context = "OfxImageEffectContextFilter");
  // A new instance made from a descriptor: its clips and its parameters at their defaults.
  std::unique_ptr<Effect> create_instance(const Effect& descriptor);
  OfxStatus destroy_instance(Effect& instance);

  // Renders one frame; the window defaults to the output's bounds.
  OfxStatus render(Effect& instance, double time, const int* window = nullptr,
                   double scale = 1.0);
  OfxStatus is_identity(Effect& instance, double time, PropSet& out);

  std::string error;
  PropSet hostProps;
  std::vector<std::string> missingSuites;  // suites fetchSuite refuses
  static std::atomic<int> liveImages;      // images handed out and not yet released

 private:
  void* library_ = nullptr;
  int (*count_)() = nullptr;
  OfxPlugin* (*get_)(int) = nullptr;
  OfxHost record_{};
};

// Resident memory of the process in bytes (0 when it cannot be read).
std::size_t resident_bytes();

}  // namespace testhost
