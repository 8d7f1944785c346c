// The fake host's public members: each takes the host lock, and most only
// read their host's state or forward to it.
#include "fakehost/fake_host.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "fakehost/host_state.h"

namespace fakehost {

namespace {

// Holds plain pointers in construction order and owns none of them. With hosts A then B, B is
// current, and destroying B makes A current again.
std::vector<Host*> g_hosts;  // constructed and not yet destroyed; the last is current

}  // namespace

// The state is allocated before the host joins the list, so a look-up that finds this host also
// finds its state.
Host::Host() : state_(new State) {
  const Lock hold;
  g_hosts.push_back(this);
}

Host::~Host() {
  const Lock hold;
  // Removal is by value, so hosts may be destroyed in any order. Destroying one that is not last
  // leaves the current host unchanged.
  g_hosts.erase(std::remove(g_hosts.begin(), g_hosts.end(), this), g_hosts.end());
  // Frees without running destructors: the module may be gone already.
  for (auto& [h, info] : state_->strings) std::free(const_cast<void*>(h));
  for (auto& [h, info] : state_->arrays) std::free(const_cast<void*>(h));
  // A block must sit in just one of these containers when the host goes, since each loop frees
  // what it finds and a pointer held in two would be freed twice.
  for (auto& [h, rec] : state_->objects) std::free(const_cast<void*>(h));
  for (void* p : state_->quarantine) std::free(p);
  for (const void* p : state_->stringData) std::free(const_cast<void*>(p));
  for (const void* p : state_->textData) std::free(const_cast<void*>(p));
  delete state_;
}

Host* Host::current() {
  const Lock hold;
  // The empty test must come first, because back() on an empty vector is undefined.
  return g_hosts.empty() ? nullptr : g_hosts.back();
}

// Being static, this finds its host through current(), which takes the lock a second time and so
// relies on the lock being recursive. The name is logged before anything can refuse it, so
// lookupCount also counts unknown and withheld names.
void* Host::Lookup(const char* name) {
  const Lock hold;
  Host* h = current();
  if (!h) return nullptr;
  State& s = *h->state_;
  // Building a std::string from a null pointer is undefined, so a null name is logged under a
  // placeholder and skips ServiceByName altogether.
  std::string n = name ? name : "(null)";
  s.lookups.push_back(n);
  std::optional<Service> svc = name ? ServiceByName(n) : std::nullopt;
  if (!svc) return nullptr;
  Control& c = s.control(*svc);
  // A negative count withholds for good and is never changed here. A positive one is used up by
  // look-ups: after withhold(s, 2) the first two answer null and leave 0, and the third gets the
  // entry point.
  if (c.withheld < 0) return nullptr;
  if (c.withheld > 0) {
    --c.withheld;
    return nullptr;
  }
  return Services::entry(*svc);
}

// --- Version and controls -------------------------------------------------------

void Host::setVersion(double v) { Locked(state_)->version = v; }
double Host::version() const { return Locked(state_)->version; }

void Host::withhold(Service s, int firstLookups) {
  // Replaces whatever was left of an earlier countdown rather than adding to it.
  Locked(state_)->control(s).withheld = firstLookups < 0 ? -1 : firstLookups;  // 0: not withheld
}

void Host::answerNil(Service s, bool on) { Locked(state_)->control(s).nil = on; }

void Host::throwFrom(Service s, Throw kind, std::string what, int afterCalls) {
  const Lock hold;
  Control& c = state_->control(s);
  c.kind = kind;
  c.what = std::move(what);
  // A negative afterCalls becomes 0, which leaves no normal calls before the throw.
  c.throwAfter = std::max(afterCalls, 0);
  // Restarting the tally makes afterCalls count from this call, not from calls made under an
  // earlier setting.
  c.normalCalls = 0;
}

void Host::onCall(std::function<void(Service, int)> hook) {
  Locked(state_)->onCall = std::move(hook);
}

void Host::setPropertySetterAnswer(uint8_t byte) { Locked(state_)->setterAnswer = byte; }
void Host::removeClass(const std::string& className) { Locked(state_)->removed.insert(className); }

// Puts the per-service controls, the setter answer and the removed classes back to their defaults.
// The version and the onCall hook stay as set, so a test that changed them must restore them
// itself.
void Host::resetControls() {
  const Lock hold;
  for (Control& c : state_->controls) c = Control{};
  state_->setterAnswer = 1;
  state_->removed.clear();
}

// --- Logs and start-up -------------------------------------------------------------

const std::vector<std::string>& Host::lookups() const { return Locked(state_)->lookups; }

// Counts exact matches in the log each time, so clearing the log brings it back to zero.
int Host::lookupCount(const std::string& name) const {
  const Lock hold;
  return static_cast<int>(std::count(state_->lookups.begin(), state_->lookups.end(), name));
}

const std::vector<Call>& Host::calls() const { return Locked(state_)->calls; }
int Host::callCount(Service s) const { return Locked(state_)->counts[static_cast<int>(s)]; }

// Clears logs and tallies only. A pending exception, the registrations, live handles and the
// bad-release and bad-handle counts survive, as does a withhold countdown already under way.
void Host::clearLogs() {
  const Lock hold;
  state_->lookups.clear();
  state_->calls.clear();
  std::fill(std::begin(state_->counts), std::end(state_->counts), 0);
  state_->raised = 0;
}

bool Host::versionReported() const { return Locked(state_)->versionReported; }
int32_t Host::reportedVersion() const { return Locked(state_)->reportedVersion; }
const std::vector<Registration>& Host::registrations() const {
  return Locked(state_)->registrations;
}
const RegisteredRecords& Host::records() const { return Locked(state_)->records; }
// Answers a copy, or nullopt for a record that has no entry, so the result stays usable after the
// lock is released.
std::optional<HandedFields> Host::handed(const void* record) const {
  const Lock hold;
  auto it = state_->handed.find(record);
  if (it == state_->handed.end()) return std::nullopt;
  return it->second;
}
const RawClass* Host::findClass(const std::string& name) const {
  return Locked(state_)->findClass(name);
}

// --- Handles -------------------------------------------------------------------------

void* Host::newString(const std::string& bytes, uint32_t encoding) {
  return Locked(state_)->newString(bytes, true, encoding);
}
bool Host::isString(const void* handle) const { return Locked(state_)->strings.count(handle) > 0; }

// Uses find so that asking about an unknown handle throws instead of adding an entry. The
// reference points into the host's own table and lasts only as long as that entry.
const StringInfo& Host::string(const void* handle) const {
  const Lock hold;
  auto it = state_->strings.find(handle);
  if (it == state_->strings.end()) throw std::invalid_argument("not a live string");
  return it->second;
}

void Host::releaseString(void* handle) { Locked(state_)->releaseString(handle); }

void* Host::newArray(int32_t elementType, int64_t upperBound) {
  return Locked(state_)->newArray(elementType, upperBound);
}
bool Host::isArray(const void* handle) const { return Locked(state_)->arrays.count(handle) > 0; }

const ArrayInfo& Host::array(const void* handle) const {
  const Lock hold;
  auto it = state_->arrays.find(handle);
  if (it == state_->arrays.end()) throw std::invalid_argument("not a live array");
  return it->second;
}

void Host::releaseArray(void* handle) { Locked(state_)->releaseArray(handle); }

void* Host::createObject(const std::string& className) {
  return Locked(state_)->createObject(className);
}
void Host::releaseObject(void* object) { Locked(state_)->releaseObject(object); }
bool Host::isObject(const void* handle) const { return Locked(state_)->objects.count(handle) > 0; }

const ObjectInfo& Host::object(const void* handle) const {
  const Lock hold;
  auto it = state_->objects.find(handle);
  if (it == state_->objects.end()) throw std::invalid_argument("not a live object");
  // Hands out only the public part of the entry; the property values stored beside it are read by
  // takePending.
  return it->second.info;
}

// --- Exceptions ----------------------------------------------------------------------

std::optional<PendingException> Host::takePending() {
  const Lock hold;
  State& s = *state_;
  void* obj = s.pending;
  if (!obj) return std::nullopt;
  // Cleared before the object is examined, so a second call answers nullopt, and so does a pending
  // pointer that is no longer a live object.
  s.pending = nullptr;
  auto it = s.objects.find(obj);
  if (it == s.objects.end()) return std::nullopt;
  PendingException e;
  const ObjRec& rec = it->second;
  e.className = rec.info.className;
  // A Message that was set to nil is treated like one never set: hasMessage stays false.
  if (auto m = rec.strings.find("Message"); m != rec.strings.end() && m->second) {
    const StringInfo& msg = s.strings.at(m->second);
    e.hasMessage = true;
    e.message = msg.bytes;
    e.messageEncoding = msg.encoding;
  }
  // Presence in the map decides, not the value, so an ErrorNumber set to 0 is still reported.
  if (auto n = rec.integers.find("ErrorNumber"); n != rec.integers.end()) {
    e.hasErrorNumber = true;
    e.errorNumber = n->second;
  }
  // Must come last: rec refers into the object table, and this release may remove that entry. By
  // now everything in e is a copy.
  s.releaseObject(obj);
  return e;
}

bool Host::hasPending() const { return Locked(state_)->pending != nullptr; }
int Host::raisedCount() const { return Locked(state_)->raised; }

// --- Accounting ----------------------------------------------------------------------

bool Host::balanced(std::string* report) const {
  const Lock hold;
  const State& s = *state_;
  // Live handles in the order they were made, which is the same from run to run.
  std::vector<std::pair<int, std::string>> live;
  for (const auto& [h, info] : s.strings)
    live.emplace_back(info.serial, "string#" + std::to_string(info.serial) + " " +
                                       Preview(info.bytes) + " encoding=" +
                                       (info.labelled ? Hex(info.encoding) : std::string("none")) +
                                       " refs=" + std::to_string(info.refs) + "\n");
  for (const auto& [h, info] : s.arrays)
    live.emplace_back(info.serial, "array#" + std::to_string(info.serial) + " type=" +
                                       std::to_string(info.elementType) + " upper=" +
                                       std::to_string(info.upperBound) +
                                       " refs=" + std::to_string(info.refs) + "\n");
  // An exception nobody has taken is still a live object, so it makes the host unbalanced until
  // takePending releases it.
  for (const auto& [h, rec] : s.objects)
    live.emplace_back(rec.info.serial,
                      "object#" + std::to_string(rec.info.serial) + " " + rec.info.className +
                          " refs=" + std::to_string(rec.info.refs) +
                          (h == s.pending ? " (pending exception)" : "") + "\n");
  // Pairs sort by serial first, which mixes the three kinds: string#3, array#1 and object#2 come
  // out as array#1, object#2, string#3.
  std::sort(live.begin(), live.end());
  std::string r;
  for (const auto& [serial, line] : live) r += line;
  // Zero tallies add no line, because any text at all counts as an imbalance.
  if (s.badReleases) r += std::to_string(s.badReleases) + " bad release(s)\n";
  if (s.badHandles) r += std::to_string(s.badHandles) + " bad handle(s) passed to services\n";
  if (!s.stringData.empty())
    r += std::to_string(s.stringData.size()) + " string data record(s) not disposed of\n";
  if (!s.textData.empty())
    r += std::to_string(s.textData.size()) + " text data record(s) not disposed of\n";
  // Written on success too, so a caller's old report is replaced by an empty one.
  if (report) *report = r;
  // The verdict is the report itself, so a new kind of fault must add a line above to be noticed.
  return r.empty();
}

int Host::liveHandles() const {
  const Lock hold;
  // Includes a pending exception's object, but not undisposed string or text data, which
  // undisposedData counts.
  return static_cast<int>(state_->strings.size() + state_->arrays.size() +
                          state_->objects.size());
}

LiveCounts Host::liveCounts() const {
  const Lock hold;
  return {static_cast<int>(state_->strings.size()), static_cast<int>(state_->arrays.size()),
          static_cast<int>(state_->objects.size())};
}

int Host::badReleases() const { return Locked(state_)->badReleases; }
// Releases do not lower this: after three handles are made and two freed it is still 3, while
// liveHandles is 1.
int Host::handlesMade() const { return Locked(state_)->serials; }
int Host::badHandles() const { return Locked(state_)->badHandles; }
int Host::undisposedData() const {
  const Lock hold;
  return static_cast<int>(state_->stringData.size() + state_->textData.size());
}

}  // namespace fakehost
