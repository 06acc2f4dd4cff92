// The page's open resources (file handles and the like) by numeric id, kept
// in the state store so that every module shares one table; the core module
// "resources" closes them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "framework/app_ref.h"

namespace fw {

class Resource {
 public:
  virtual ~Resource() = default;
};

using ResourceId = std::uint32_t;

class ResourceTable {
 public:
  ResourceId add(std::shared_ptr<Resource> resource);
  // The resource of that id when it is of type T, else null.
  template <class T>
  std::shared_ptr<T> get(ResourceId id) const {
    return std::dynamic_pointer_cast<T>(find(id));
  }
  // False when no resource has that id.
  bool close(ResourceId id);

 private:
  std::shared_ptr<Resource> find(ResourceId id) const;
  mutable std::mutex mutex_;
  std::map<ResourceId, std::shared_ptr<Resource>> resources_;
  ResourceId next_ = 1;
};

// The application's table, made on first use.
std::shared_ptr<ResourceTable> resource_table(const AppRef& app);

// The error for an id that names no open resource of the kind asked for.
Error invalid_resource(std::int64_t id);

}  // namespace fw
