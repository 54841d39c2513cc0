// The environment's VM manager is the LinuxKit manager; New builds on it.
#include "container/manager.h"
#include "devops/devops.h"

namespace nolk::devops {
namespace {

// Copies just the fields that VM carries. List and Run both go through here, so a VM looks the
// same from either.
VM fromRecord(const container::Container& c) {
  return VM{.ID = c.ID,
            .Name = c.Name,
            .Status = c.Status,
            .StartedAt = c.StartedAt,
            .Memory = c.Memory,
            .CPUs = c.CPUs};
}

// Adapts the container package's manager to the VMManager interface: calls are passed on, records
// become VMs and errors go back unchanged.
class LinuxKitVMs : public VMManager {
 public:
  explicit LinuxKitVMs(std::unique_ptr<container::LinuxKitManager> m) : m_(std::move(m)) {}

  Result<std::vector<VM>> List(std::stop_token stop) override {
    auto all = m_->List(stop);
    if (!all) return all.error();
    std::vector<VM> out;
    out.reserve(all->size());
    for (const auto& c : *all) out.push_back(fromRecord(c));
    return out;
  }

  // Ports and volumes are handed over empty because this path offers no setting for them; only the
  // SSH port comes from the options.
  Result<VM> Run(std::stop_token stop, const std::string& image, const VMRunOptions& o) override {
    auto c = m_->Run(stop, image,
                     container::RunOptions{.Name = o.Name,
                                           .Detach = o.Detach,
                                           .Memory = o.Memory,
                                           .CPUs = o.CPUs,
                                           .Ports = {},
                                           .Volumes = {},
                                           .SSHPort = o.SSHPort});
    if (!c) return c.error();
    return fromRecord(*c);
  }

  Status Stop(std::stop_token stop, const std::string& id) override { return m_->Stop(stop, id); }

 private:
  std::unique_ptr<container::LinuxKitManager> m_;
};

}  // namespace

Result<std::unique_ptr<VMManager>> NewVMManager() {
  auto m = container::NewLinuxKitManager();
  if (!m) return m.error();
  // The pointer is converted to the base type by hand, as Result would otherwise need two
  // user-defined conversions in one return.
  return std::unique_ptr<VMManager>(std::make_unique<LinuxKitVMs>(std::move(*m)));
}

// Builds the parts in order and stops at the first failure, with a prefix naming the step. The
// images folder is created before the VM manager, so it stays behind when that last step fails.
// The config is moved only at the end, since NewImageManager still reads it.
Result<std::unique_ptr<DevOps>> New(std::ostream& out) {
  auto cfg = LoadConfig();
  if (!cfg) return Wrap(cfg.error(), "devops.New: failed to load config");
  auto images = NewImageManager(*cfg);
  if (!images) return Wrap(images.error(), "devops.New: failed to create image manager");
  auto vms = NewVMManager();
  if (!vms) return Wrap(vms.error(), "devops.New: failed to create container manager");
  return std::make_unique<DevOps>(std::move(*cfg), std::move(*images), std::move(*vms), out);
}

}  // namespace nolk::devops
