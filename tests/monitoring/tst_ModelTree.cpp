/*
 * Tests the path handling of the monitored model tree. The free functions split paths at
 * separators, escape and unescape names, and IModelNode's static functions insert, look up and
 * suffix nodes. Each tree test builds its own ModelNode root on the stack and hangs blocks made by
 * block() under it through insertAtPath or addChild. It then reads back path names, parents, type
 * codes and full paths. The data-driven tests feed rows of expected bytes into one body each, so a
 * new case needs only a new row.
 */
#include "IModelNode.h"
#include "ModelPath.h"
#include "RegisteredTest.h"

#include <QTest>

using namespace monitoring;

namespace {

// Wraps a BlockNode in the IModelNode pointer that insertAtPath and addChild take.
std::unique_ptr<IModelNode> block(const QByteArray &name)
{
    return std::make_unique<BlockNode>(nullptr, nullptr, name);
}

// The path names of node's children, in order.
QByteArrayList childNames(const IModelNode *node)
{
    // Uses pathName, not name, so suffixes given to siblings of one name appear in the list.
    QByteArrayList names;
    for (const auto &child : node->children())
        names << child->pathName();
    return names;
}

} // namespace

// The paths through the monitored model ("/" between components, "//" for a "/" in a
// name) and the tree's operations: lookups, insertion with the subsystems on the way,
// and the suffixes that tell siblings of the same name apart.
class tst_ModelTree : public QObject
{
    Q_OBJECT

private slots:
    void pathComponentsAreSplit_data()
    {
        QTest::addColumn<QByteArray>("path");
        // Each expected triple is packed into a QByteArrayList so one QCOMPARE checks the split
        // parts and the found flag together.
        QTest::addColumn<QByteArrayList>("first"); // first, rest, found ("1"/"0")
        QTest::addColumn<QByteArrayList>("last");  // parent, last, found

        QTest::newRow("three levels, a // in the last")
            << QByteArray("root/A/B//C") << QByteArrayList{"root", "A/B//C", "1"}
            << QByteArrayList{"root/A", "B//C", "1"};
        // A single component with no separator is not found; splitting from the front keeps it as
        // first, and splitting from the back gives it as rest.
        QTest::newRow("one component") << QByteArray("abc") << QByteArrayList{"abc", "", "0"}
                                       << QByteArrayList{"", "abc", "0"};
        // A doubled slash is an escaped "/" inside a name, so both directions split at the single
        // separator after "a//b".
        QTest::newRow("a // in the first")
            << QByteArray("a//b/c") << QByteArrayList{"a//b", "c", "1"} << QByteArrayList{"a//b", "c", "1"};
        QTest::newRow("trailing /") << QByteArray("a/b/") << QByteArrayList{"a", "b/", "1"}
                                    << QByteArrayList{"a/b", "", "1"};
        // "//" alone is never a separator, so this path has one component, and found is 0 as with
        // "abc".
        QTest::newRow("trailing //") << QByteArray("a//") << QByteArrayList{"a//", "", "0"}
                                     << QByteArrayList{"", "a//", "0"};
        // The two directions pair the slashes differently. From the front, "//" is taken first and
        // the third slash separates, giving "a//" and "b". From the back, the last two slashes
        // pair, so the separator is the first slash, giving "a" and "//b".
        QTest::newRow("/// is a pair and a separator")
            << QByteArray("a///b") << QByteArrayList{"a//", "b", "1"} << QByteArrayList{"a", "//b", "1"};
        QTest::newRow("a lone /") << QByteArray("/") << QByteArrayList{"", "", "1"} << QByteArrayList{"", "", "1"};
        QTest::newRow("empty") << QByteArray() << QByteArrayList{"", "", "0"} << QByteArrayList{"", "", "0"};
    }

    void pathComponentsAreSplit()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArrayList, first);
        QFETCH(QByteArrayList, last);

        const PathSplit front = splitFirstPathComponent(path);
        QCOMPARE((QByteArrayList{front.first, front.rest, front.found ? "1" : "0"}), first);
        // stripFirstPathComponent must agree with the rest part of splitFirstPathComponent in
        // every row.
        QCOMPARE(stripFirstPathComponent(path), first[1]);
        const PathSplit back = splitLastPathComponent(path);
        QCOMPARE((QByteArrayList{back.first, back.rest, back.found ? "1" : "0"}), last);
    }

    void namesAreEscapedAndUnescaped_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("escaped");
        QTest::addColumn<QByteArray>("unescaped");

        QTest::newRow("plain") << QByteArray("Gain") << QByteArray("Gain") << QByteArray("Gain");
        // Escaping doubles every "/", and unescaping halves each pair back.
        QTest::newRow("one /") << QByteArray("a/b") << QByteArray("a//b") << QByteArray("a/b");
        QTest::newRow("leading and trailing") << QByteArray("/x/") << QByteArray("//x//") << QByteArray("/x/");
        // Non-ASCII bytes pass through both functions untouched; only "/" bytes change.
        QTest::newRow("UTF-8") << QByteArray("Temp/\xc2\xb0"
                                             "C")
                               << QByteArray("Temp//\xc2\xb0"
                                             "C")
                               << QByteArray("Temp/\xc2\xb0"
                                             "C");
    }

    void namesAreEscapedAndUnescaped()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, escaped);
        QFETCH(QByteArray, unescaped);

        QCOMPARE(escapePathComponent(name), escaped);
        QCOMPARE(unescapePathComponent(escaped), unescaped);
    }

    // Traced: "a", a lone "/" dropped, "b", "//" gives "/", the third "/" is lone and dropped,
    // "c", and the trailing lone "/" is dropped, giving "ab/c".
    void loneSlashesAreDroppedWhenUnescaping() { QCOMPARE(unescapePathComponent("a/b///c/"), QByteArray("ab/c")); }

    void nodesAreFoundByTheirPaths()
    {
        ModelNode root(nullptr, nullptr, "root");
        // With path "root", the block goes straight under the root. Its "/" is escaped in
        // fullPath, so the lookup must use "a//b".
        IModelNode *slash = IModelNode::insertAtPath(&root, "root", block("a/b"));
        IModelNode *deep = IModelNode::insertAtPath(&root, "root/A/B", block("Gain"));
        IModelNode *sibling = IModelNode::insertAtPath(&root, "root/A/B", block("Sum"));

        QCOMPARE(slash->fullPath(), QByteArray("root/a//b"));
        QCOMPARE(IModelNode::findDescendant(&root, "root/a//b"), slash);
        QCOMPARE(deep->fullPath(), QByteArray("root/A/B/Gain"));
        QCOMPARE(IModelNode::findDescendant(&root, "root/A/B/Sum"), sibling);
        // The first component stands for the root, whatever it says.
        QCOMPARE(IModelNode::findDescendant(&root, "Model/A/B/Gain"), deep);
        // A path of only the root component resolves to the root itself.
        QCOMPARE(IModelNode::findDescendant(&root, "anything"), &root);
        QCOMPARE(IModelNode::findDescendant(&root, "root/A/Missing/Gain"), nullptr);
        QCOMPARE(IModelNode::findDescendant(&root, "root/A/B/Gain/More"), nullptr);
        // "root/a/b" splits into components "a" and "b", and neither exists, so the node named
        // "a/b" is not reached.
        QCOMPARE(IModelNode::findDescendant(&root, "root/a/b"), nullptr);
        // Unlike findDescendant, findByPath starts below the root, so its path has no root
        // component.
        QCOMPARE(IModelNode::findByPath(&root, "A/B"), deep->parent());
        // Paths ending in a separator end too.
        QCOMPARE(IModelNode::findDescendant(&root, "root/A/"), nullptr);
        // findDescendant gives nullptr for a trailing separator, while insertAtPath below treats
        // the empty rest as the node reached so far.
        QCOMPARE(IModelNode::findDescendant(&root, "root/"), nullptr);
        QCOMPARE(root.fullPath(), QByteArray("root"));
    }

    void insertionCreatesTheSubsystemsOnTheWayOnce()
    {
        ModelNode root(nullptr, nullptr, "root");
        // The second insertion under "root/A/B" must reuse the A and B subsystems made by the
        // first, and not make new ones.
        IModelNode::insertAtPath(&root, "root/A/B", block("Gain"));
        IModelNode::insertAtPath(&root, "root/A/B", block("Sum"));
        // "A//x" is one component, so the root gets a second subsystem named "A/x" beside "A".
        IModelNode::insertAtPath(&root, "root/A//x", block("Out"));

        QCOMPARE(childNames(&root), (QByteArrayList{"A", "A/x"}));
        const IModelNode *a = root.children().front().get();
        QCOMPARE(a->typeCode(), IModelNode::Subsystem);
        QCOMPARE(a->parent(), &root);
        QCOMPARE(childNames(a), (QByteArrayList{"B"}));
        const IModelNode *b = a->children().front().get();
        QCOMPARE(b->typeCode(), IModelNode::Subsystem);
        // Children keep their insertion order, and the inserted blocks keep the Block type code
        // while the nodes made on the way are Subsystems.
        QCOMPARE(childNames(b), (QByteArrayList{"Gain", "Sum"}));
        QCOMPARE(b->children().front()->typeCode(), IModelNode::Block);
        QCOMPARE(b->children().front()->parent(), b);

        // Paths the interface never passes still end: an empty rest names the node
        // reached so far.
        IModelNode *trailing = IModelNode::insertAtPath(&root, "root/A/", block("T"));
        QCOMPARE(trailing->parent(), a);
        // An empty path inserts under the root itself.
        IModelNode *empty = IModelNode::insertAtPath(&root, "", block("E"));
        QCOMPARE(empty->parent(), &root);
    }

    void siblingsOfOneNameGetSuffixes()
    {
        ModelNode root(nullptr, nullptr, "root");
        // A lone name has no suffix; suffixes appear only once a second sibling of the same name
        // arrives.
        IModelNode *first = IModelNode::addChild(&root, block("1"));
        QCOMPARE(first->pathName(), QByteArray("1"));
        QVERIFY(first->suffix().isEmpty());
        IModelNode *second = IModelNode::addChild(&root, block("1"));
        IModelNode *other = IModelNode::addChild(&root, block("2"));
        IModelNode *third = IModelNode::addChild(&root, block("1"));

        // Adding a second "1" gives the first its suffix too, "####0", so the names differ. The
        // third "1" gets "####2" even though "2" was added between them, and the "2" keeps its
        // plain name.
        QCOMPARE(childNames(&root), (QByteArrayList{"1####0", "1####1", "2", "1####2"}));
        QCOMPARE(first->baseName(), QByteArrayView("1"));
        QCOMPARE(third->suffix(), QByteArrayView("2"));
        QCOMPARE(other->suffix(), QByteArrayView());
        // name() and baseName() give the name without the suffix, while fullPath includes it.
        QCOMPARE(second->name(), QByteArray("1"));
        QCOMPARE(second->fullPath(), QByteArray("root/1####1"));
        // Once the siblings are suffixed, no child is named a bare "1", so the plain path finds
        // nothing.
        QCOMPARE(IModelNode::findDescendant(&root, "root/1"), nullptr);
        QCOMPARE(IModelNode::findDescendant(&root, "root/1####2"), third);
    }

    void suffixesAreReadAsNumbers_data()
    {
        QTest::addColumn<QByteArray>("suffix");
        QTest::addColumn<QByteArray>("next");

        // A suffix read as a number sets the next sibling's suffix to that number plus one: "41"
        // gives "42", "-3" gives "-2".
        QTest::newRow("digits") << QByteArray("41") << QByteArray("1####42");
        QTest::newRow("negative") << QByteArray("-3") << QByteArray("1####-2");
        // A suffix not read as a number makes the next sibling start at "1". This includes a
        // leading "+", a lone "-", and values outside the 32-bit signed range.
        QTest::newRow("letters") << QByteArray("x") << QByteArray("1####1");
        QTest::newRow("plus sign") << QByteArray("+4") << QByteArray("1####1");
        QTest::newRow("only a minus") << QByteArray("-") << QByteArray("1####1");
        // The largest 32-bit value is still read, and the next suffix goes one past it without
        // wrapping.
        QTest::newRow("largest") << QByteArray("2147483647") << QByteArray("1####2147483648");
        QTest::newRow("beyond 32 bits") << QByteArray("2147483648") << QByteArray("1####1");
        QTest::newRow("far beyond") << QByteArray("99999999999999999999999") << QByteArray("1####1");
    }

    void suffixesAreReadAsNumbers()
    {
        QFETCH(QByteArray, suffix);
        QFETCH(QByteArray, next);

        ModelNode root(nullptr, nullptr, "root");
        IModelNode *first = IModelNode::addChild(&root, block("1"));
        IModelNode::setNameSuffix(first, suffix);
        QCOMPARE(first->pathName(), "1####" + suffix);
        IModelNode *second = IModelNode::addChild(&root, block("1"));
        QCOMPARE(second->pathName(), next);
        // The sibling added later must leave a suffix set by hand unchanged, even one that is not
        // read as a number.
        QCOMPARE(first->pathName(), "1####" + suffix);
    }

    void settingASuffixAgainReplacesIt()
    {
        ModelNode root(nullptr, nullptr, "root");
        IModelNode *node = IModelNode::addChild(&root, block("name"));
        IModelNode::setNameSuffix(node, "7");
        IModelNode::setNameSuffix(node, "12");
        QCOMPARE(node->pathName(), QByteArray("name####12"));
        QCOMPARE(node->baseName(), QByteArrayView("name"));
        QCOMPARE(node->suffix(), QByteArrayView("12"));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_ModelTree)
#include "tst_ModelTree.moc"
