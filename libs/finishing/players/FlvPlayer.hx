// The player the FLV page embeds: plays the FLV named by "file" (flv_player.swf?file=movie.flv),
// or by the whole query (flv_player.swf?movie.flv), scaled to the stage; a click pauses and
// resumes, and playing again from the end starts over.
import flash.Lib;
import flash.display.Sprite;
import flash.display.StageAlign;
import flash.display.StageScaleMode;
import flash.events.MouseEvent;
import flash.events.NetStatusEvent;
import flash.media.Video;
import flash.net.NetConnection;
import flash.net.NetStream;

class FlvPlayer extends Sprite {
    var stream:NetStream;
    var file:String;
    var ended = false;

    static function main() {
        Lib.current.addChild(new FlvPlayer());
    }

    function new() {
        super();
        var stage = Lib.current.stage;
        stage.scaleMode = StageScaleMode.NO_SCALE;
        stage.align = StageAlign.TOP_LEFT;
        file = movieName();
        var connection = new NetConnection();
        connection.connect(null);
        stream = new NetStream(connection);
        stream.client = {onMetaData: function(info:Dynamic) {}};
        stream.addEventListener(NetStatusEvent.NET_STATUS, function(e:NetStatusEvent) {
            if (e.info.code == "NetStream.Play.Stop")
                ended = true;
        });
        var video = new Video(stage.stageWidth, stage.stageHeight);
        video.smoothing = true;
        video.attachNetStream(stream);
        addChild(video);
        // The whole stage takes the clicks, also where no picture is painted.
        graphics.beginFill(0, 0);
        graphics.drawRect(0, 0, stage.stageWidth, stage.stageHeight);
        graphics.endFill();
        addEventListener(MouseEvent.CLICK, function(_) {
            if (ended) {
                ended = false;
                stream.play(file);
            } else {
                stream.togglePause();
            }
        });
        if (file != null && file != "")
            stream.play(file);
    }

    static function movieName():String {
        var parameters:Dynamic = Lib.current.loaderInfo.parameters;
        var named:String = Reflect.field(parameters, "file");
        if (named != null && named != "")
            return named;
        var url = Lib.current.loaderInfo.url;
        var query = url.indexOf("?");
        return query < 0 ? null : StringTools.urlDecode(url.substr(query + 1));
    }
}
