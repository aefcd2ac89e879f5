#pragma once
// ServerCollection: the live state of a set of catalogue queries (in use: one tab's dances,
// ordered by "order"). Each snapshot of a query replaces that query's whole list; documents
// that do not decode, or whose id is not a safe file name, are left out with a log line.
// documentChanges is published after every snapshot: it is the signal that items changed.
// Lives on the main loop.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/dance/document.h"
#include "platform/cloud/document_db.h"
#include "platform/reactive/published.h"

namespace korvane {

class ServerCollection : public std::enable_shared_from_this<ServerCollection> {
  public:
    using Item = DanceDocument;

    static std::shared_ptr<ServerCollection> make(
        std::shared_ptr<platform::cloud::DocumentDatabase> database);
    ~ServerCollection();

    // Stores the queries and listens to each that has no listener yet.
    void listen(std::vector<platform::cloud::Query> queries);
    // Drops every registration, which stops its listener.
    void clearListeners();

    platform::reactive::Published<std::vector<platform::cloud::DocumentChange>> documentChanges;
    // The decoded documents of all queries, in the order of the queries.
    const std::vector<Item>& items() const { return items_; }
    const std::vector<platform::cloud::DocumentSnapshot>& documents() const { return documents_; }
    const std::vector<platform::cloud::Query>& queries() const { return queries_; }
    size_t listenerCount() const { return listenersDictionary_.size(); }

  private:
    explicit ServerCollection(std::shared_ptr<platform::cloud::DocumentDatabase> database)
        : database_(std::move(database)) {}
    void receive(const platform::cloud::Query& query,
                 const platform::Result<platform::cloud::QuerySnapshot>& snapshot);

    std::shared_ptr<platform::cloud::DocumentDatabase> database_;
    std::vector<Item> items_;
    std::map<std::string, std::vector<Item>> itemsDictionary_;  // by query id
    std::map<std::string, platform::cloud::ListenerRegistration>
        listenersDictionary_;  // by query id
    std::vector<platform::cloud::DocumentSnapshot> documents_;
    std::vector<platform::cloud::Query> queries_;
};

// Decodes one dance document, or says why it was left out.
platform::Result<DanceDocument> decodeDanceDocument(
    const platform::cloud::DocumentSnapshot& snapshot);

}  // namespace korvane
