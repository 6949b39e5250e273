// The in-memory reference central system of bench/run_ws.sh: an ocpp-rpc server answering
// BootNotification, Heartbeat, StatusNotification, StartTransaction, MeterValues, StopTransaction
// (OCPP 1.6) and TransactionEvent (2.0.1) from maps in memory, with nothing stored.
//   node bench/node_peer/peer.mjs --port 9000 [--host 127.0.0.1]
// Prints "listening" once it accepts connections.
import { createRequire } from 'node:module';

// The station client of the end-to-end tests brings ocpp-rpc (scripts/setup.sh installs it).
const require = createRequire(new URL('../../tests/e2e/package.json', import.meta.url));
const { RPCServer } = require('ocpp-rpc');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : fallback;
};
const port = Number(option('--port', '9000'));
const host = option('--host', '127.0.0.1');

const stations = new Map();      // identity -> { boot, connectors: Map(connector -> status) }
const transactions = new Map();  // 1.6 id or 2.0.1 transactionId -> { station, meter, energy, stopped }
let nextTransactionId = 1;
const now = () => new Date().toISOString();
const accepted = { status: 'Accepted' };

const server = new RPCServer({ protocols: ['ocpp1.6', 'ocpp2.0.1'], strictMode: false });

server.on('client', (client) => {
  const station = { boot: null, connectors: new Map() };
  stations.set(client.identity, station);
  client.on('close', () => stations.delete(client.identity));

  client.handle('BootNotification', ({ params }) => {
    station.boot = params;
    return { status: 'Accepted', interval: 300, currentTime: now() };
  });
  client.handle('Heartbeat', () => ({ currentTime: now() }));
  client.handle('StatusNotification', ({ params }) => {
    station.connectors.set(params.connectorId ?? 0, params.status ?? params.connectorStatus);
    return {};
  });

  client.handle('StartTransaction', ({ params }) => {
    const transactionId = nextTransactionId++;
    transactions.set(transactionId, { station: client.identity, meter: params.meterStart, values: 0 });
    return { transactionId, idTagInfo: accepted };
  });
  client.handle('MeterValues', ({ params }) => {
    const tx = transactions.get(params.transactionId);
    if (tx) tx.values += params.meterValue?.length ?? 0;
    return {};
  });
  client.handle('StopTransaction', ({ params }) => {
    const tx = transactions.get(params.transactionId);
    if (tx) transactions.delete(params.transactionId);
    return { idTagInfo: accepted };
  });

  client.handle('TransactionEvent', ({ params }) => {
    const id = params.transactionInfo?.transactionId;
    if (params.eventType === 'Started') {
      transactions.set(id, { station: client.identity, values: params.meterValue?.length ?? 0 });
      return { idTokenInfo: accepted };
    }
    const tx = transactions.get(id);
    if (tx) tx.values += params.meterValue?.length ?? 0;
    if (params.eventType === 'Ended') transactions.delete(id);
    return {};
  });
});

await server.listen(port, host);
console.log('listening');
const stop = async () => {
  await server.close({ force: true, awaitPending: false });
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
