// A peer of the terminal's middleware messages that shares none of its code:
// the JavaScript flatbuffers runtime, no generated code, every field reached
// by its id from a field table of its own.
//   node chm_peer.mjs DIR
// reads DIR/project_<code>.bin (the terminal's requests and answers) and
// checks each against the values below, then writes the six answers as
// DIR/peer_<code>.bin for the terminal to verify and read. Exit 0 when every
// message matched.
import * as flatbuffers from 'flatbuffers';
import { readFileSync, writeFileSync } from 'node:fs';
import { isDeepStrictEqual } from 'node:util';

// Fields of each table in id order; a union takes two ids.
const TABLES = {
  Root: [['body_type', 'u8'], ['body', 'union'], ['message', 'string'], ['code', 'i32']],
  GetBranchRequest: [['phone', 'string'], ['billId', 'string']],
  GetBranchResponse: [['billId', 'string'], ['paymentId', 'string'],
    ['additionalInfo', 'tables', 'KeyValueString']],
  KeyValueString: [['Key', 'string'], ['Value', 'string']],
  PurchaseInfo: [['menuIds', 'strings'], ['prices', 'strings'], ['count', 'i32s']],
  PurchaseResponse: [['discountAmount', 'string'], ['merchantAmount', 'string']],
  UlmirMenus: [['menus', 'tables', 'UlmirMenu']],
  UlmirMenu: [['id', 'string'], ['productId', 'string'], ['productname', 'string'],
    ['productprice', 'string'], ['children', 'tables', 'UlmirMenu'], ['action', 'i8'],
    ['organizationcode', 'string']],
  InquiryMenus: [['menus', 'tables', 'InquiryMenu']],
  InquiryMenu: [['id', 'string'], ['children', 'strings']],
  InvoiceRequest: [['fromDateTimestamp', 'i32'], ['referenceNumber', 'string'], ['size', 'i32']],
  InvoiceResponse: [['transactions', 'tables', 'Transaction']],
  Transaction: [['totalAmount', 'u64'], ['referenceNumber', 'string'], ['payed', 'u8'],
    ['paymentDateTimestamp', 'i32'], ['customerPhoneNumber', 'string'],
    ['additionalInfo', 'tables', 'KeyValueString']],
  SubsidyOrderItemsRequest: [['items', 'tables', 'SubsidyOrderItemRequest']],
  SubsidyOrderItemRequest: [['commodity_code', 'string'], ['unit_code', 'string'],
    ['quantity', 'i32']],
  SubsidyOrderItemsResponse: [['discount_amount', 'string'], ['payable', 'string'],
    ['items', 'tables', 'SubsidyOrderItemResponse']],
  SubsidyOrderItemResponse: [['commodity_name', 'string'], ['unit_name', 'string'],
    ['assigned_credit', 'string'], ['quantity', 'i32']],
};

const BODIES = {
  1: 'UlmirMenus', 2: 'InquiryMenus', 3: 'PurchaseInfo', 4: 'PurchaseResponse',
  7: 'GetBranchRequest', 8: 'GetBranchResponse', 9: 'InvoiceRequest', 10: 'InvoiceResponse',
  24: 'SubsidyOrderItemsRequest', 25: 'SubsidyOrderItemsResponse',
};

// What each message holds: only the fields stored (a scalar at its default
// is not). Requests carry an empty text and no code; answers "ok" and 17.
const request = (code, body) => ({ body_type: code, body, message: '' });
const answer = (code, body) => ({ body_type: code, body, message: 'ok', code: 17 });
const REQUESTS = {
  7: request(7, { phone: '09121234567', billId: '7748317800142' }),
  3: request(3, { menuIds: ['m-17'], prices: ['250000'], count: [2] }),
  9: request(9, { fromDateTimestamp: 86400, referenceNumber: '123456789012', size: 5 }),
  24: request(24, { items: [{ commodity_code: '101', unit_code: '1', quantity: 3 },
    { commodity_code: '102', unit_code: '5' }] }),
};
const ANSWERS = {
  1: answer(1, { menus: [{ id: '1', productId: 'p1', productname: 'Tea', productprice: '120000',
    children: [{ id: '1.1', action: 2 }], action: -1, organizationcode: 'org' }] }),
  2: answer(2, { menus: [{ id: '1', children: ['1.1', '1.2'] }] }),
  4: answer(4, { discountAmount: '5000', merchantAmount: '245000' }),
  8: answer(8, { billId: '7748317800142', paymentId: '177016068',
    additionalInfo: [{ Key: 'branch', Value: '12' }] }),
  10: answer(10, { transactions: [{ totalAmount: '12345678901234', referenceNumber: 'R-9',
    payed: 1, paymentDateTimestamp: 86400, customerPhoneNumber: '09120000000',
    additionalInfo: [{ Key: 'k', Value: 'v' }] }] }),
  25: answer(25, { discount_amount: '1000', payable: '9000',
    items: [{ commodity_name: 'Rice', unit_name: 'kg', assigned_credit: '10000', quantity: -2 }] }),
};

// Reading: a table as an object of its stored fields.
function decode(bb, table, name) {
  const out = {};
  const fields = TABLES[name];
  let bodyType = 0;
  fields.forEach(([field, kind, ref], id) => {
    const offset = bb.__offset(table, 4 + 2 * id);
    if (offset === 0) return;
    const at = table + offset;
    const elements = () => {
      const start = bb.__vector(at);
      return Array.from({ length: bb.__vector_len(at) }, (_, i) => start + 4 * i);
    };
    switch (kind) {
      case 'u8': out[field] = bb.readUint8(at); if (id === 0) bodyType = out[field]; break;
      case 'i8': out[field] = bb.readInt8(at); break;
      case 'i32': out[field] = bb.readInt32(at); break;
      case 'u64': out[field] = bb.readUint64(at).toString(); break;
      case 'string': out[field] = bb.__string(at); break;
      case 'strings': out[field] = elements().map((e) => bb.__string(e)); break;
      case 'i32s': out[field] = elements().map((e) => bb.readInt32(e)); break;
      case 'tables': out[field] = elements().map((e) => decode(bb, bb.__indirect(e), ref)); break;
      case 'union': out[field] = decode(bb, bb.__indirect(at), BODIES[bodyType]); break;
      default: throw new Error(`kind ${kind}`);
    }
  });
  return out;
}

function read(bytes) {
  const bb = new flatbuffers.ByteBuffer(new Uint8Array(bytes));
  return decode(bb, bb.readInt32(bb.position()) + bb.position(), 'Root');
}

// Building: children first, then the table with its fields by id.
function encode(b, value, name) {
  const fields = TABLES[name];
  const refs = fields.map(([field, kind, ref]) => {
    const v = value[field];
    if (v === undefined) return 0;
    const offsets = (list) => {
      b.startVector(4, list.length, 4);
      for (let i = list.length - 1; i >= 0; --i) b.addOffset(list[i]);
      return b.endVector();
    };
    switch (kind) {
      case 'string': return b.createString(v);
      case 'strings': return offsets(v.map((s) => b.createString(s)));
      case 'tables': return offsets(v.map((t) => encode(b, t, ref)));
      case 'union': return encode(b, v, BODIES[value.body_type]);
      case 'i32s':
        b.startVector(4, v.length, 4);
        for (let i = v.length - 1; i >= 0; --i) b.addInt32(v[i]);
        return b.endVector();
      default: return 0;
    }
  });
  b.startObject(fields.length);
  fields.forEach(([field, kind], id) => {
    const v = value[field];
    if (v === undefined) return;
    switch (kind) {
      case 'u8': case 'i8': b.addFieldInt8(id, v, 0); break;
      case 'i32': b.addFieldInt32(id, v, 0); break;
      case 'u64': b.addFieldInt64(id, BigInt(v), BigInt(0)); break;
      default: b.addFieldOffset(id, refs[id], 0);
    }
  });
  return b.endObject();
}

const dir = process.argv[2];
let failed = 0;
for (const [code, expected] of Object.entries({ ...REQUESTS, ...ANSWERS })) {
  const got = read(readFileSync(`${dir}/project_${code}.bin`));
  if (!isDeepStrictEqual(got, expected)) {
    failed += 1;
    console.log(`project_${code}: got ${JSON.stringify(got)}, expected ${JSON.stringify(expected)}`);
  }
}
for (const [code, value] of Object.entries(ANSWERS)) {
  const b = new flatbuffers.Builder(256);
  b.finish(encode(b, value, 'Root'));
  writeFileSync(`${dir}/peer_${code}.bin`, b.asUint8Array());
}
process.exit(failed === 0 ? 0 : 1);
