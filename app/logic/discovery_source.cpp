#include "app/logic/discovery_source.h"

#include "discovery/lantronix_discovery.h"

namespace {

class CLantronixDiscoverySource : public IDiscoverySource {
public:
    std::vector<TDiscoveredInterface> Run() override { return discovery_.Run(); }

private:
    CLantronixDiscovery discovery_;
};

} // namespace

std::unique_ptr<IDiscoverySource> CreateLantronixDiscoverySource() {
    return std::make_unique<CLantronixDiscoverySource>();
}
