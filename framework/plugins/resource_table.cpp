#include "framework/plugins/resource_table.h"

#include <string>

namespace fw {
namespace {

// The state store keeps one value per type; this wrapper is that type.
struct SharedResourceTable {
  std::shared_ptr<ResourceTable> table;
};

}  // namespace

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  ResourceId id = next_++;
  resources_.emplace(id, std::move(resource));
  return id;
}

bool ResourceTable::close(ResourceId id) {
  std::shared_ptr<Resource> closing;  // released outside the lock
  std::lock_guard lock(mutex_);
  auto it = resources_.find(id);
  if (it == resources_.end()) return false;
  closing = std::move(it->second);
  resources_.erase(it);
  return true;
}

std::shared_ptr<Resource> ResourceTable::find(ResourceId id) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(id);
  return it == resources_.end() ? nullptr : it->second;
}

std::shared_ptr<ResourceTable> resource_table(const AppRef& app) {
  // put_state keeps the first value, so concurrent first uses agree.
  (void)put_state(app, SharedResourceTable{std::make_shared<ResourceTable>()});
  return get_state<SharedResourceTable>(app)->table;
}

Error invalid_resource(std::int64_t id) {
  return make_error("resource id " + std::to_string(id) + " is invalid");
}

}  // namespace fw
