#pragma once

namespace db {
class Pool;
class Session;
class Transaction;
struct Table;
struct RunningTotals;
} // namespace db
