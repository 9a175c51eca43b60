// The parse tree of an LP text, held in one array.
//
// One node per matched rule of the selected kinds (NodeType), stored in
// pre-order: a node's children follow it directly, and each node records the
// index just past its last descendant, so walking the children of a node is
// a walk along the array. Building the tree appends to the array and, where
// a rule fails and the parser backtracks, cuts the array back to its length
// before that rule: no node is allocated on its own and nothing is freed
// node by node. Numbers, variable names and constraint labels keep their text
// as a position and a length in the input, which must stay mapped while the
// tree is read; the other nodes keep their start position only. Every node
// opened counts for Ctrl-C, so parsing a large text sees it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/interrupt.hpp"
#include "core/memory.hpp"

namespace tessel::loader::lpparser {

enum class NodeType : uint8_t {
  none,  // not a node of the tree
  grammar,
  objective_section,
  minimize,
  maximize,
  poly_obj,
  add,
  sub,
  linterm,
  quadpart_obj,
  quadterm_mult,
  quadterm_pow,
  constraint_section,
  constraint,
  constraint_left,
  quadpart_constraint,
  eq,
  le,
  ge,
  gt,
  lt,
  binary_section,
  // the three that keep their text
  floating_point,
  variable,
  constraint_name,
};

constexpr bool KeepsText(NodeType t) {
  return t == NodeType::floating_point || t == NodeType::variable || t == NodeType::constraint_name;
}

// 16 bytes: the node's type shares a word with its start.
class Node {
 public:
  Node(NodeType type, std::size_t offset) : start_((uint64_t(type) << 56) | offset) {}

  NodeType type() const { return static_cast<NodeType>(start_ >> 56); }
  // Where the rule started, in bytes from the input's start.
  std::size_t offset() const { return static_cast<std::size_t>(start_ & kOffsetMask); }

  static constexpr uint64_t kOffsetMask = (uint64_t(1) << 56) - 1;

  uint32_t length = 0;  // bytes matched, for the rules that keep their text (else 0)
  uint32_t next = 0;    // index just past the last descendant

 private:
  uint64_t start_;
};

class Tree {
 public:
  using Id = uint32_t;

  // The children of a node, as node indices in text order.
  class Children {
   public:
    class iterator {
     public:
      iterator(const Node *nodes, Id at) : nodes_(nodes), at_(at) {}
      Id operator*() const { return at_; }
      iterator &operator++() {
        at_ = nodes_[at_].next;
        return *this;
      }
      bool operator!=(const iterator &o) const { return at_ != o.at_; }

     private:
      const Node *nodes_;
      Id at_;
    };
    Children(const Node *nodes, Id first, Id last) : nodes_(nodes), first_(first), last_(last) {}
    iterator begin() const { return {nodes_, first_}; }
    iterator end() const { return {nodes_, last_}; }
    bool empty() const { return first_ == last_; }

   private:
    const Node *nodes_;
    Id first_, last_;
  };

  Tree() = default;
  // A tree over `input` (at most 2^56 bytes).
  explicit Tree(std::string_view input) : input_(input) {
    if (input.size() > Node::kOffsetMask) throw std::length_error("the LP text is too large");
  }

  const Node &operator[](Id i) const { return nodes_[i]; }
  std::size_t size() const { return nodes_.size(); }
  NodeType Type(Id i) const { return nodes_[i].type(); }
  Children ChildrenOf(Id i) const { return {nodes_.data(), i + 1, nodes_[i].next}; }
  // The n-th child (from 0) of node i; the node must have that many.
  Id Child(Id i, std::size_t n) const {
    Id c = i + 1;
    while (n-- > 0) c = nodes_[c].next;
    return c;
  }
  // The text of a number, variable or constraint name.
  std::string_view Text(Id i) const { return input_.substr(nodes_[i].offset(), nodes_[i].length); }
  // The line (from 1) on which node i starts, counted from the start of the
  // input: for a message only, so that reading costs the text's length.
  std::size_t Line(Id i) const {
    const std::string_view before = input_.substr(0, nodes_[i].offset());
    return 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  }

  // ---- building ------------------------------------------------------------------------
  // Opens a node at `offset`; returns its index, for Close or Cut.
  Id Open(NodeType type, std::size_t offset) {
    poll_.Step();
    if (nodes_.size() == nodes_.capacity()) Grow();
    nodes_.emplace_back(type, offset);
    return static_cast<Id>(nodes_.size() - 1);
  }
  // The rule of node i matched up to `offset`.
  void Close(Id i, std::size_t offset) {
    Node &n = nodes_[i];
    n.next = static_cast<Id>(nodes_.size());
    if (KeepsText(n.type())) {
      if (offset - n.offset() > UINT32_MAX) throw std::length_error("an LP name or number longer than 4 GiB");
      n.length = static_cast<uint32_t>(offset - n.offset());
    }
  }
  // Drops every node from index `size` on (a rule that failed).
  void Cut(Id size) { nodes_.erase(nodes_.begin() + size, nodes_.end()); }
  Id Size() const { return static_cast<Id>(nodes_.size()); }

  // Room for about `nodes` nodes, checked against the memory available.
  void Reserve(std::size_t nodes) {
    Require(nodes);
    nodes_.reserve(nodes);
  }

 private:
  void Grow() {
    if (nodes_.size() >= std::size_t(UINT32_MAX) - 1) throw std::length_error("the LP parse tree is too large");
    const std::size_t want = std::max<std::size_t>(1024, nodes_.capacity() * 2);
    const std::size_t capped = std::min<std::size_t>(want, UINT32_MAX);
    Require(capped);
    nodes_.reserve(capped);
  }
  static void Require(std::size_t nodes) {
    utility::RequireMemoryFor(utility::SaturatingMul(nodes, sizeof(Node)), [nodes] {
      return "the parse tree of an LP file (" + std::to_string(nodes) + " nodes)";
    });
  }

  std::string_view input_;
  std::vector<Node> nodes_;
  utility::InterruptPoll poll_;
};

}  // namespace tessel::loader::lpparser
