/*
 * Checks the weak, unretained, index and registry containers through their public calls. The weak
 * containers are filled from shared_ptr owners, then one owner is dropped and lookups, counts and
 * listings must pass over the dead object; the unretained array must instead keep its entry. The
 * index tests chain edits on one value, so later expectations rest on the earlier steps. The
 * registry test works on a shared instance and takes its entry out again at the end.
 */
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/IndexPath.h"
#include "platform/foundation/IndexSet.h"
#include "platform/foundation/UnretainedArray.h"
#include "platform/foundation/WeakKeyMap.h"
#include "platform/foundation/WeakSet.h"
#include "platform/foundation/WeakValueMap.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct Component {
    int id = 0;
};

TEST(CollectionsTest, WeakCollectionsForgetObjectsThatWentAway) {
    auto kept = std::make_shared<Component>();
    auto gone = std::make_shared<Component>();

    WeakValueMap<std::string, Component> refs;
    refs.set("kept", kept);
    refs.set("gone", gone);
    WeakKeyMap<Component, std::shared_ptr<int>> extras;
    auto payload = std::make_shared<int>(5);
    extras.set(kept, std::make_shared<int>(1));
    // The map adds its own reference to payload here, so a use count of 1 after the key dies shows
    // that the map let go of it.
    extras.set(gone, payload);
    WeakSet<Component> fixed;
    fixed.add(gone);
    fixed.add(kept);
    // The second add of the same object must not give a second entry in allObjects().
    fixed.add(kept);

    gone.reset();
    EXPECT_EQ(refs.get("gone"), nullptr);
    EXPECT_EQ(refs.count(), 1u);
    EXPECT_EQ(refs.get("kept"), kept) << "the map never kept a value alive, but finds a live one";
    EXPECT_EQ(extras.count(), 1u);
    EXPECT_EQ(payload.use_count(), 1) << "a dead key's value is released with it";
    EXPECT_EQ(fixed.allObjects(), (std::vector<std::shared_ptr<Component>>{kept}));
}

TEST(CollectionsTest, UnretainedArrayKeepsEntriesUntilTheOwnerRemovesThem) {
    UnretainedArray<Component> managers;
    auto a = std::make_shared<Component>();
    auto b = std::make_shared<Component>();
    managers.add(a.get());
    managers.add(b.get());
    managers.add(a.get());
    EXPECT_EQ(b.use_count(), 1) << "the array holds no reference";
    b.reset();
    EXPECT_EQ(managers.count(), 3u) << "entries are not cleared when their object goes";
    // The entry for b dangles by now and b.get() is null, so it has to be taken out by position.
    EXPECT_TRUE(managers.removeAt(1));
    // One call removes both entries for a, taking the count from 2 to 0.
    managers.remove(a.get());
    EXPECT_EQ(managers.count(), 0u);
    // Position 1 lies past the end of an empty array, so the insert is refused; reading position 0
    // then gives null.
    EXPECT_FALSE(managers.insert(a.get(), 1));
    EXPECT_EQ(managers.at(0), nullptr);
}

TEST(CollectionsTest, IndexSetsKeepMergedRanges) {
    IndexSet set{5, 1, 2, 3};
    EXPECT_EQ(set.ranges(), (std::vector<Range>{{1, 3}, {5, 1}}));
    // Index 4 closes the gap between 1–3 and 5, so the two ranges join into one of length 5.
    set.addIndex(4);
    EXPECT_EQ(set.ranges(), (std::vector<Range>{{1, 5}}));
    set.removeIndexes(Range{2, 2});
    EXPECT_EQ(set.indexes(), (std::vector<size_t>{1, 4, 5}));
    EXPECT_EQ(set.count(), 3u);
    EXPECT_EQ(set.indexGreaterThanIndex(1), 4u);
    EXPECT_EQ(set.indexLessThanIndex(4), 1u);
    EXPECT_EQ(set.indexGreaterThanIndex(5), Range::kNotFound);
    // Indexes from 4 upwards move by 2, so 4 and 5 become 6 and 7 while 1 stays.
    set.shiftIndexesStartingAtIndex(4, 2);
    EXPECT_EQ(set.indexes(), (std::vector<size_t>{1, 6, 7}));
    set.shiftIndexesStartingAtIndex(6, -5);
    EXPECT_EQ(set.indexes(), (std::vector<size_t>{1, 2})) << "a negative shift takes over the slots below";
    EXPECT_EQ(IndexSet().firstIndex(), Range::kNotFound);

    std::vector<size_t> visited;
    IndexSet::withRange(Range{10, 5}).enumerateIndexes([&](size_t index, bool& stop) {
        visited.push_back(index);
        // Stopping takes effect after the current index, so 12 is still visited but 13 and 14 are
        // not.
        stop = index == 12;
    });
    EXPECT_EQ(visited, (std::vector<size_t>{10, 11, 12}));
}

TEST(CollectionsTest, IndexPathsOrderBySectionThenRow) {
    // The row is the first argument but the last index of the path: a is 0 - 3 and b is 1 - 0.
    IndexPath a = IndexPath::forRow(3, 0);
    IndexPath b = IndexPath::forRow(0, 1);
    EXPECT_LT(a, b);
    EXPECT_LT(IndexPath{1}, b) << "a path that begins another comes first";
    EXPECT_EQ(b.section(), 1u);
    EXPECT_EQ(a.row(), 3u);
    EXPECT_EQ(a.byAddingIndex(7).description(), "{length = 3, path = 0 - 3 - 7}");
    EXPECT_EQ(a.byAddingIndex(7).byRemovingLastIndex(), a);
}

struct Module {
    virtual ~Module() = default;
    virtual std::string name() const = 0;
};
struct Camera : Module {
    std::string name() const override { return "vell-camera"; }
};

TEST(CollectionsTest, ClassRegistryMakesObjectsByName) {
    auto& registry = ClassRegistry<Module>::shared();
    registry.registerClass<Camera>("VLCameraModule");
    auto made = registry.create("VLCameraModule");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name(), "vell-camera");
    EXPECT_EQ(registry.create("VLMissingModule"), nullptr);
    EXPECT_TRUE(registry.contains("VLCameraModule"));
    // Registering null under a name removes its entry.
    registry.registerClass("VLCameraModule", nullptr);
    EXPECT_FALSE(registry.contains("VLCameraModule"));
}

} // namespace
} // namespace platform
