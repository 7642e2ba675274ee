// Blocks made on threads are taken in order, each after it was made, with
// never more than the slots held at once.
#include "util/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Runs work_in_order with two callbacks that book every block into a shared Record and checks the
// books afterwards. make enters a block in its slot, take clears the slot again, and both hold the
// lock while they touch the Record. A broken rule sets a flag that the test reads once
// work_in_order has returned.
struct Record {
    int32_t slots;
    std::mutex lock;
    std::vector<int32_t> made_in;   // the slot each block was made in, -1 until made
    std::vector<int32_t> taken;     // blocks in the order taken
    std::vector<int32_t> slot_of;   // what each slot holds now, -1: free
    int32_t held = 0, most_held = 0;
    bool wrong_slot = false, taken_unmade = false;
};

void make(void* context, int32_t block, int32_t slot) {
    auto* r = static_cast<Record*>(context);
    std::this_thread::yield(); // let others overtake
    std::lock_guard<std::mutex> hold(r->lock);
    // Block b belongs in slot b % slots, and that slot must be free. With 6 slots, block 8 goes
    // into slot 2 and has to wait until block 2 was taken.
    if (slot != block % r->slots || r->slot_of[static_cast<size_t>(slot)] != -1)
        r->wrong_slot = true;
    r->slot_of[static_cast<size_t>(slot)] = block;
    r->made_in[static_cast<size_t>(block)] = slot;
    // held is raised before the maximum is formed, so the peak includes this block.
    r->most_held = std::max(r->most_held, ++r->held);
}

void take(void* context, int32_t block, int32_t slot) {
    auto* r = static_cast<Record*>(context);
    std::lock_guard<std::mutex> hold(r->lock);
    // made_in starts at -1, which is no slot, so a block taken before it was made fails the first
    // test. The second finds a slot that meanwhile holds another block.
    if (r->made_in[static_cast<size_t>(block)] != slot ||
        r->slot_of[static_cast<size_t>(slot)] != block)
        r->taken_unmade = true;
    r->slot_of[static_cast<size_t>(slot)] = -1;
    --r->held;
    r->taken.push_back(block);
}

TEST(WorkInOrder, TakesEachBlockInOrderAfterItIsMadeWithinTheSlots) {
    for (int32_t threads : {0, 1, 3, 8})
        for (int32_t blocks : {0, 1, 2, 97})
            for (int32_t slots : {1, 2, 6}) {
                SCOPED_TRACE(testing::Message() << threads << " threads, " << blocks
                                                << " blocks, " << slots << " slots");
                Record r;
                r.slots = slots;
                r.made_in.assign(static_cast<size_t>(blocks), -1);
                r.slot_of.assign(static_cast<size_t>(slots), -1);
                OrderedWork work{&r, make, take};
                work_in_order(&work, blocks, threads, slots);
                std::vector<int32_t> order(static_cast<size_t>(blocks));
                for (int32_t b = 0; b < blocks; ++b)
                    order[static_cast<size_t>(b)] = b;
                // Equality with 0, 1, 2 and so on rules out missing, repeated and swapped blocks
                // at once. For 0 blocks both lists are empty.
                EXPECT_EQ(r.taken, order);
                EXPECT_FALSE(r.wrong_slot);
                EXPECT_FALSE(r.taken_unmade);
                EXPECT_LE(r.most_held, slots);
                EXPECT_EQ(r.held, 0);
            }
}

TEST(WorkThreads, AreOneUntilSetAndNeverBelowOne) {
    EXPECT_EQ(work_threads(), 1);
    work_threads_set(0);
    EXPECT_GE(work_threads(), 1);
    EXPECT_LE(work_threads(), work_threads_most);
    work_threads_set(3);
    EXPECT_EQ(work_threads(), 3);
    // Back to 1, so the first check also holds when the test is repeated in the same process.
    work_threads_set(1);
}

} // namespace
