#pragma once

#include <QHash>
#include <QList>

#include <functional>
#include <optional>

namespace wayfern {

// A map that keeps its keys in insertion order: storing under an existing key replaces the value
// in place, a new key goes to the end, a removed key that comes back goes to the end.
template <typename K, typename V>
class OrderedMap final {
public:
    void insert(const K& key, V value)
    {
        if (!_values.contains(key)) {
            _keys.append(key);
        }
        _values.insert(key, std::move(value));
    }

    bool remove(const K& key)
    {
        if (_values.remove(key) == 0) {
            return false;
        }
        _keys.removeOne(key);
        return true;
    }

    // Removes every entry for which `pred(key, value)` holds; returns the removed keys in order.
    QList<K> removeIf(const std::function<bool(const K&, const V&)>& pred)
    {
        QList<K> removed;
        QList<K> kept;
        for (const K& key : std::as_const(_keys)) {
            if (pred(key, *_values.constFind(key))) {
                removed.append(key);
                _values.remove(key);
            } else {
                kept.append(key);
            }
        }
        _keys = std::move(kept);
        return removed;
    }

    std::optional<V> value(const K& key) const
    {
        const auto it = _values.constFind(key);
        if (it == _values.cend()) {
            return std::nullopt;
        }
        return *it;
    }

    bool contains(const K& key) const { return _values.contains(key); }
    qsizetype size() const { return _keys.size(); }
    bool isEmpty() const { return _keys.isEmpty(); }
    const QList<K>& keys() const { return _keys; }

    QList<V> values() const
    {
        QList<V> out;
        out.reserve(_keys.size());
        for (const K& key : _keys) {
            out.append(*_values.constFind(key));
        }
        return out;
    }

    void clear()
    {
        _keys.clear();
        _values.clear();
    }

private:
    QList<K> _keys;
    QHash<K, V> _values;
};

}  // namespace wayfern
