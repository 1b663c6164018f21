"""Prints how a MAT-file (version 7.3) is stored, as JSON, read with h5py only.

For every group and dataset under its path: the attributes with their stored types,
and for a dataset its type, shape, storage layout, chunk shape, filters with their
settings, fill settings, and a digest of its chunks exactly as they are stored
(compressed). Two files written the same way print the same, whatever the order
in which their objects were written.
"""
import hashlib
import json
import sys

import h5py
import numpy as np


def type_of(type_id):
    described = {"class": int(type_id.get_class()), "size": int(type_id.get_size())}
    if type_id.get_class() == h5py.h5t.STRING:
        described["padding"] = int(type_id.get_strpad())
        described["charset"] = int(type_id.get_cset())
    elif type_id.get_class() in (h5py.h5t.INTEGER, h5py.h5t.FLOAT):
        described["order"] = int(type_id.get_order())
        if type_id.get_class() == h5py.h5t.INTEGER:
            described["signed"] = int(type_id.get_sign())
    elif type_id.get_class() == h5py.h5t.VLEN:
        described["base"] = type_of(type_id.get_super())
    return described


def value_of(value):
    array = np.asarray(value)
    if array.dtype == object:
        return [value_of(item) for item in array.ravel()]
    return array.astype(array.dtype.newbyteorder("<")).tobytes().hex()


def attributes(node):
    described = {}
    for name in node.attrs:
        attribute = node.attrs.get_id(name)
        described[name] = {
            "type": type_of(attribute.get_type()),
            "shape": list(attribute.shape),
            "value": value_of(node.attrs[name]),
        }
    return described


def stored_chunks(dataset):
    digest = hashlib.sha256()
    count = dataset.id.get_num_chunks()
    for index in range(count):
        info = dataset.id.get_chunk_info(index)
        mask, data = dataset.id.read_direct_chunk(info.chunk_offset)
        digest.update(repr((info.chunk_offset, mask, len(data))).encode())
        digest.update(data)
    return {"count": count, "sha256": digest.hexdigest()}


def dataset_layout(dataset):
    plist = dataset.id.get_create_plist()
    described = {
        "type": type_of(dataset.id.get_type()),
        "shape": list(dataset.shape),
        "maxshape": [-1 if m is None else m for m in dataset.maxshape],
        "layout": plist.get_layout(),
        "chunks": list(dataset.chunks) if dataset.chunks else None,
        "filters": [list(map(str, plist.get_filter(i)[:3])) for i in range(plist.get_nfilters())],
        "allocTime": plist.get_alloc_time(),
        "fillTime": plist.get_fill_time(),
        "fillDefined": plist.fill_value_defined(),
    }
    if dataset.chunks:
        described["stored"] = stored_chunks(dataset)
    else:
        described["value"] = value_of(dataset[()])
    return described


def main(path):
    layout = {}
    with h5py.File(path, "r") as mat:
        layout["/"] = {"userblock": mat.userblock_size, "attributes": attributes(mat)}

        def visit(name, node):
            described = {"attributes": attributes(node)}
            if isinstance(node, h5py.Dataset):
                described.update(dataset_layout(node))
            else:
                described["members"] = sorted(node.keys())
            layout[name] = described

        mat.visititems(visit)
    print(json.dumps(layout, sort_keys=True))


if __name__ == "__main__":
    main(sys.argv[1])
