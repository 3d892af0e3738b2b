"""The contract description and its checks, run by ctest:

    python3 description_test.py <contracts source folder>
"""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
CONTRACTS_DIR = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None


class DescriptionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, CONTRACTS_DIR)
        import contract_model
        import description
        import generate
        cls.model = contract_model
        cls.description = description.DESCRIPTION
        cls.generate = generate

    def test_counts(self):
        d = self.description
        # The records of the contracts and the definition update request.
        self.assertEqual(len(d.records), 21)
        self.assertEqual(sum(len(r.fields) for r in d.records), 132)
        self.assertEqual(len(d.proxies), 14)
        self.assertEqual(sum(len(p.methods) for p in d.proxies), 43)
        self.assertEqual(len(d.listeners), 11)
        self.assertEqual(sum(len(l.methods) for l in d.listeners), 21)
        self.assertEqual(len(d.server_bases), 8)

    def test_record_keys_stand_in_order_of_the_alphabet(self):
        # Every record of the interface definitions lists its keys sorted; a
        # key out of place is a slip in the description.
        for record in self.description.records:
            keys = [field.key for field in record.fields]
            self.assertEqual(keys, sorted(keys), record.name)

    def test_not_mine_codes_are_the_frameworks_and_distinct(self):
        codes = [listener.not_mine for listener in self.description.listeners]
        self.assertEqual(len(set(codes)), len(codes))
        for code in codes:
            self.assertEqual(code >> 16, 0x87FF)

    def test_generator_writes_every_file_it_names(self):
        with tempfile.TemporaryDirectory() as out:
            self.assertEqual(self.generate.main(["--output-dir", out]), 0)
            written = sorted(os.listdir(os.path.join(out, "remoting", "contracts")))
            self.assertEqual(written, sorted(self.generate.generate(self.description)))

    def test_generator_refuses_a_different_list_of_outputs(self):
        with tempfile.TemporaryDirectory() as out:
            self.assertEqual(self.generate.main(["--output-dir", out, "records.h"]), 1)

    def test_slips_are_refused(self):
        m = self.model
        bad = [
            lambda: m.Record("ns", "R", "L", [("a", "int32"), ("a", "int32")]),
            lambda: m.Record("ns", "R", "L", [("class", "int32")]),
            lambda: m.Record("ns", "R", "L", [("a", "object")]),
            lambda: m.Record("ns", "R", "L", [("a", "list<Missing>")]),
            lambda: m.Proxy("ns", "Broker", "c", ["target"], []),
            lambda: m.Proxy("ns", "BrokerProxy", "c", ["anywhere"], []),
            lambda: m.Proxy("ns", "BrokerProxy", "c", ["target"], [("M", ["int32"])]),
            lambda: m.Listener("ns", "L", "{bad}", 0x87FF0000, [("M", [])], ["M"]),
            lambda: m.Listener("ns", "L", None, 0x87FF0000, [("M", []), ("N", [])], ["M"]),
            lambda: m.ServerBase("ns", "B", "{8A8A87CF-1ED9-A2AD-011E-D9A360A20001}", [], client_proxy="P"),
        ]
        for make in bad:
            with self.assertRaises(m.DescriptionError):
                self._build(make)

    def _build(self, make):
        # Records are only checked as a whole description (their types resolve there).
        item = make()
        m = self.model
        if isinstance(item, m.Record):
            return m.Description([item], [], [], [])
        return item

    def test_records_must_be_described_before_they_are_held(self):
        m = self.model
        holder = m.Record("ns", "Holder", "L", [("items", "list<Item>")])
        item = m.Record("ns", "Item", "L", [("a", "int32")])
        with self.assertRaises(m.DescriptionError):
            m.Description([holder, item], [], [], [])
        m.Description([item, holder], [], [], [])


if __name__ == "__main__":
    unittest.main()
