// A web request's texture over the loopback server: the placeholder until
// the transfer ends, then the downloaded PNG; a new texture per read.
using System;
using System.IO;
using System.Text;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class WWWTextureTests
    {
        string m_Server;
        string m_Picture;

        [TestFixtureSetUp]
        public void StartServer()
        {
            m_Server = WebHost.Start();
            Assert.IsNotNull(m_Server, "the loopback server did not start");
            m_Picture = Path.GetTempFileName();
            File.WriteAllBytes(m_Picture, Png(6, 3));
        }

        [TestFixtureTearDown]
        public void StopServer()
        {
            WebHost.Stop();
            File.Delete(m_Picture);
        }

        // --- A minimal PNG: RGBA rows in stored deflate blocks ---

        static uint Crc(byte[] data, int start, int count)
        {
            uint crc = 0xFFFFFFFF;
            for (int i = start; i < start + count; ++i)
            {
                crc ^= data[i];
                for (int k = 0; k < 8; ++k)
                    crc = (crc & 1) != 0 ? 0xEDB88320 ^ (crc >> 1) : crc >> 1;
            }
            return ~crc;
        }

        static void BigEndian(MemoryStream s, uint v)
        {
            s.WriteByte((byte)(v >> 24));
            s.WriteByte((byte)(v >> 16));
            s.WriteByte((byte)(v >> 8));
            s.WriteByte((byte)v);
        }

        static void Chunk(MemoryStream png, string type, byte[] body)
        {
            BigEndian(png, (uint)body.Length);
            byte[] typed = new byte[4 + body.Length];
            Encoding.ASCII.GetBytes(type).CopyTo(typed, 0);
            body.CopyTo(typed, 4);
            png.Write(typed, 0, typed.Length);
            BigEndian(png, Crc(typed, 0, typed.Length));
        }

        static byte[] Png(int width, int height)
        {
            MemoryStream raw = new MemoryStream();
            for (int y = 0; y < height; ++y)
            {
                raw.WriteByte(0);
                for (int x = 0; x < width; ++x)
                {
                    raw.WriteByte((byte)(x * 40));
                    raw.WriteByte((byte)(y * 80));
                    raw.WriteByte(200);
                    raw.WriteByte(255);
                }
            }
            byte[] rows = raw.ToArray();
            MemoryStream z = new MemoryStream();
            z.WriteByte(0x78);
            z.WriteByte(0x01);
            z.WriteByte(1);  // the last block, stored
            z.WriteByte((byte)rows.Length);
            z.WriteByte((byte)(rows.Length >> 8));
            z.WriteByte((byte)~rows.Length);
            z.WriteByte((byte)(~rows.Length >> 8));
            z.Write(rows, 0, rows.Length);
            uint a = 1, b = 0;
            foreach (byte v in rows)
            {
                a = (a + v) % 65521;
                b = (b + a) % 65521;
            }
            BigEndian(z, (b << 16) | a);

            MemoryStream png = new MemoryStream();
            png.Write(new byte[] { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A }, 0, 8);
            MemoryStream header = new MemoryStream();
            BigEndian(header, (uint)width);
            BigEndian(header, (uint)height);
            header.Write(new byte[] { 8, 6, 0, 0, 0 }, 0, 5);
            Chunk(png, "IHDR", header.ToArray());
            Chunk(png, "IDAT", z.ToArray());
            Chunk(png, "IEND", new byte[0]);
            return png.ToArray();
        }

        [Test]
        public void TheTextureIsThePlaceholderUntilTheEndThenThePicture()
        {
            WWW request = new WWW(m_Server + "/file?path=" + Uri.EscapeDataString(m_Picture));
            Texture2D early = request.texture;
            Assert.IsNotNull(early);
            if (!request.isDone)
            {
                Assert.AreEqual(8, early.width, "the placeholder");
                Assert.AreEqual(8, early.height);
            }
            Assert.IsTrue(WebHost.PumpUntil(() => request.isDone), "the request never finished");
            Assert.IsNull(request.error);
            Texture2D first = request.texture;
            Texture2D second = request.texture;
            Assert.AreEqual(6, first.width);
            Assert.AreEqual(3, first.height);
            Assert.AreNotSame(first, second, "two reads, two textures");
            Assert.AreNotEqual(first.GetInstanceId(), second.GetInstanceId());

            // Made unreadable, its pixels are off limits.
            Texture2D sealedTexture = request.GetTexture(true);
            Assert.Throws<VornaException>(() => sealedTexture.Apply());

            request.Dispose();
            NullReferenceException disposed = Assert.Throws<NullReferenceException>(() => { Texture2D t = request.texture; });
            Assert.AreEqual("WWW class has already been disposed.", disposed.Message);
        }
    }
}
