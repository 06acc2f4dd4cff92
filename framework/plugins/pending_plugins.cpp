// Plugins whose commands are not built yet: registered in their place so the
// set-up order holds; every call answers that the command is not available.
#include "framework/plugins/plugins.h"

namespace fw {
namespace {

class PendingPlugin final : public Plugin {
 public:
  explicit PendingPlugin(std::string id) : id_(std::move(id)) {}
  std::string identifier() const override { return id_; }

 private:
  std::string id_;
};

}  // namespace


}  // namespace fw
